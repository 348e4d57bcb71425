/*
 * Estimates one ridge direction and its uncertainty for each whole block of the image. Grey
 * changes in four directions are summed for each block, averaged with those of the adjoining
 * blocks and turned into an estimate. The filter then drops directions from neighbourhoods that
 * are mostly uncertain.
 */
#include "mss/matchers/ksrm1/extract/block_orientation.h"

#include "mss/matchers/ksrm1/extract/estimate.h"

namespace ksr::m1 {
namespace {

Changes changesInBlock(const Image& image, Point block) {
    const int width = image.width();
    // Keeps a pixel away from the image's border, because the changes involve neighbours on the
    // adjoining rows and columns.
    const Point from{std::max(block.x * kBlockSize, 1), std::max(block.y * kBlockSize, 1)};
    const Point to{std::min((block.x + 1) * kBlockSize, width - 1),
                   std::min((block.y + 1) * kBlockSize, image.height() - 1)};
    Changes changes;
    for (int y = from.y; y < to.y; ++y) {
        for (const uint8_t* pixel = image.row(y) + from.x; pixel != image.row(y) + to.x; ++pixel) {
            changes.horizontal += changeAt(pixel, 1);
            changes.falling += changeAt(pixel, width + 1);
            changes.vertical += changeAt(pixel, width);
            changes.rising += changeAt(pixel, width - 1);
        }
    }
    return changes;
}

Changes meanAround(const Image& grid, std::span<const Changes> blocks, Point block) {
    Changes sum;
    int count = 0;
    forEachInWindow(grid, block, 1, [&](Point near) {
        const Changes& changes = blocks[near.y * grid.width() + near.x];
        sum.horizontal += changes.horizontal;
        sum.falling += changes.falling;
        sum.vertical += changes.vertical;
        sum.rising += changes.rising;
        ++count;
    });
    // Divides by the blocks actually visited, so that blocks at the edge of the grid compare with
    // inner ones. The diagonal sums are rescaled because diagonal neighbours lie farther apart.
    return {sum.horizontal / count, sum.falling * kDiagonalPercent / (100 * count), sum.vertical / count,
            sum.rising * kDiagonalPercent / (100 * count)};
}

}  // namespace

OrientationField m1BlockOrientation(const Image& image, int contrastFloor) {
    const Image grid(image.width() / kBlockSize, image.height() / kBlockSize);
    std::vector<Changes> blocks;
    // All sums must exist before the first mean, which also needs later blocks. They are stored
    // row by row, as meanAround indexes them.
    forEachPoint(grid, 0, [&](Point block) { blocks.push_back(changesInBlock(image, block)); });

    OrientationField field{grid, grid};
    forEachPoint(grid, 0, [&](Point block) {
        const Changes changes = meanAround(grid, blocks, block);
        const Estimate estimate(changes);
        // The limit grows with the block's area: a floor of 3 calls a block faint when its
        // strongest direction changes by 6 or less a pixel. Its orientation is still stored.
        const bool faint = changes.largest() <= 2 * kBlockSize * kBlockSize * contrastFloor;
        field.orientation[block] = static_cast<uint8_t>(estimate.orientation());
        field.uncertainty[block] = static_cast<uint8_t>(faint ? kUncertain : estimate.uncertainty());
    });
    return field;
}

Image m1FilterBlockOrientation(const OrientationField& blocks, int coherentBelow) {
    constexpr int kMajority = 5;
    Image map = blocks.orientation;
    forEachPoint(map, 0, [&](Point block) {
        int coherent = 0;
        // Votes come from the untouched input, so the order of the blocks does not matter. The
        // block itself counts too; a corner has just four votes and loses its orientation.
        forEachInWindow(map, block, 1, [&](Point near) { coherent += blocks.uncertainty[near] < coherentBelow; });
        if (coherent < kMajority) map[block] = kNoOrientation;
    });
    return map;
}

}  // namespace ksr::m1
