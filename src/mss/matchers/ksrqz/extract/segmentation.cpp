#include "mss/matchers/ksrqz/extract/segmentation.h"

#include "mss/matchers/ksrqz/extract/block_filter.h"

namespace ksr::m3 {
namespace {

// A block becomes foreground when at least `needed` blocks of the square around it are.
template <size_t Side>
void countFilter(const BlockMask& mask, int needed) {
    std::array<int16_t, Side> ones;
    ones.fill(1);
    BlockSums counts;
    sumNeighbourhoods(mask, ones, counts);
    for (int i = 0; i < mask.size(); ++i) mask.cells[i] = counts[i] >= needed;
}

// Along the `count` blocks that lie `step` apart from `start` on.
void fillBetweenExtremes(const BlockMask& mask, int start, int step, int count) {
    int first = start;
    int last = start + (count - 1) * step;
    while (first < last && !mask.cells[first]) first += step;
    while (first < last && !mask.cells[last]) last -= step;
    for (int i = first; i < last; i += step) mask.cells[i] = 1;
}

}  // namespace

void segmentForeground(const OrientationField& field, const BlockMask& mask) {
    for (int i = 0; i < mask.size(); ++i) mask.cells[i] = field.x.cells[i] != 0 || field.y.cells[i] != 0;

    countFilter<3>(mask, 4);
    countFilter<5>(mask, 12);
    countFilter<5>(mask, 12);
    for (int y = 0; y < mask.height; ++y) fillBetweenExtremes(mask, y * mask.width, 1, mask.width);
    for (int x = 0; x < mask.width; ++x) fillBetweenExtremes(mask, x, mask.width, mask.height);
    countFilter<5>(mask, 15);
    countFilter<5>(mask, 15);
}

}  // namespace ksr::m3
