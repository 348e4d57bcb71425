/*
 * Makes and reshapes the mask of the finger. The first mask and its dilation both count marks in a
 * window around each pixel and differ in the count they need: more than half of a whole window for
 * the one, a single mark for the other. Mask values must stay 0 and 1, since the window counts and
 * meanUncertainty add them up.
 */
#include "mss/matchers/ksrm1/extract/foreground.h"

#include <numeric>

#include "mss/matchers/ksrm1/extract/estimate.h"
#include "mss/matchers/ksrm1/extract/singular_points.h"

namespace ksr::m1 {
namespace {

// The mask of the pixels that have more than `count` marks in their window.
Image whereMoreThan(int count, const Image& marks, int radius) {
    const int width = marks.width();
    auto window = pixelSums(marks, radius);
    Image mask(width, marks.height());
    for (int y = 0; y < marks.height(); ++y) {
        const int* const sums = window.nextRow();
        std::transform(sums, sums + width, mask.row(y), [count](int sum) { return sum > count; });
    }
    return mask;
}

}  // namespace

Image m1ForegroundMask(const Image& uncertainty, const M1SingularPointList& points, int radius, int orientedBelow) {
    // A window clipped by the border must hold as many as a whole one.
    const int side = 2 * std::min(radius, uncertainty.width() + uncertainty.height()) + 1;
    const Image oriented = mapPixels([orientedBelow](int value) { return value < orientedBelow; }, uncertainty);
    // At radius 8, at least 145 of 289 pixels must be oriented. A corner window holds only 81, so
    // a corner becomes finger only through the singular areas painted afterwards.
    Image mask = whereMoreThan(side * side / 2, oriented, radius);
    paintSingularAreas(mask, points, 1);
    return mask;
}

int meanUncertainty(const Image& uncertainty, const Image& mask) {
    const std::span<const uint8_t> finger = mask.pixels();
    const int area = std::accumulate(finger.begin(), finger.end(), 0);
    return area == 0 ? kUncertain : std::inner_product(finger.begin(), finger.end(), uncertainty.row(0), 0) / area;
}

Image m1DilateMask(const Image& mask, int radius) { return whereMoreThan(0, mask, radius); }

// Floods the background from the border through its four direct neighbours and clears what it
// reaches. Background that touches the outside only diagonally therefore counts as enclosed.
Image m1FillMaskHoles(const Image& mask) {
    Image filled(mask.width(), mask.height(), 1);
    std::vector<Point> front;
    const auto flood = [&](Point at) {
        if (!mask.contains(at) || mask[at] || !filled[at]) return;
        // Cleared before it is pushed, so that no pixel enters the front twice.
        filled[at] = 0;
        front.push_back(at);
    };
    forEachPoint(mask, 0, [&](Point at) {
        if (!mask.contains(at, 1)) flood(at);
    });
    while (!front.empty()) {
        const Point at = front.back();
        front.pop_back();
        for (const Point step : {Point{0, -1}, {1, 0}, {0, 1}, {-1, 0}}) flood(at + step);
    }
    return filled;
}

Image m1WhitenBackground(const Image& image, const Image& mask) {
    return mapPixels([](uint8_t grey, uint8_t finger) { return finger ? grey : kWhite; }, image, mask);
}

}  // namespace ksr::m1
