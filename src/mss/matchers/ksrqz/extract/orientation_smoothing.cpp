#include "mss/matchers/ksrqz/extract/orientation_smoothing.h"

#include "mss/matchers/ksrqz/extract/block_filter.h"

namespace ksr::m3 {
namespace {

// A box of five blocks, applied twice.
constexpr std::array<int16_t, 9> kPyramid = {1, 2, 3, 4, 5, 4, 3, 2, 1};

// Neighbours that contradict each other leave a short sum, and no opinion.
Point normaliseOrientationVector(Point sum) { return normaliseVector(sum, 128); }

Point orientationToUnitVector(Point sum) { return unitVectorQ7(angleOf(sum) / 2); }

void smoothOnce(const OrientationField& field, const BlockMask& mask, Point (*finish)(Point sum)) {
    BlockSums x;
    BlockSums y;
    sumNeighbourhoods(field.x, kPyramid, x);
    sumNeighbourhoods(field.y, kPyramid, y);
    for (int row = 0, i = 0; row < mask.height; ++row) {
        for (int column = 0; column < mask.width; ++column, ++i) {
            field.set(column, row, mask.cells[i] ? finish({x[i], y[i]}) : Point{});
        }
    }
}

}  // namespace

void smoothOrientation(const OrientationField& field, const BlockMask& mask) {
    smoothOnce(field, mask, normaliseOrientationVector);
    smoothOnce(field, mask, orientationToUnitVector);
}

}  // namespace ksr::m3
