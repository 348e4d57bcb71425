#include "ids/imagers/swipe_image.h"

namespace ksr {

void SwipeImage::interpolateRows() const {
    for (int above = 0, below = 1; above < rows(); above = below++) {
        while (below < rows() && !origin(below).sensed) ++below;
        const int source = below < rows() ? below : above;
        for (int y = above + 1; y < below; ++y) {
            for (int x = 0; x < columns; ++x) {
                const int blend = at(x, above) * (below - y) + at(x, source) * (y - above);
                at(x, y) = static_cast<uint8_t>(blend / (below - above));
            }
        }
    }
}

}  // namespace ksr
