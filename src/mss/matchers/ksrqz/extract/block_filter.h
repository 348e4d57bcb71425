// Weighted sums over the neighbourhood of each block, as segmentation and orientation smoothing need them.
#pragma once

#include <array>

#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

// Row by row, as in the grid that was summed.
using BlockSums = std::array<int32_t, kMostBlocks>;

// Applies `weights` down the columns and then along the rows. Blocks outside the grid count as 0.
template <class Cell, size_t Taps>
void sumNeighbourhoods(const Grid<Cell>& grid, const std::array<int16_t, Taps>& weights, BlockSums& sums) {
    constexpr int kRadius = Taps / 2;
    for (int y = 0; y < grid.height; ++y) {
        std::array<int16_t, kMostColumns / kBlockSize + 2 * kRadius> columns{};
        for (int other = std::max(y - kRadius, 0); other <= std::min(y + kRadius, grid.height - 1); ++other) {
            const int16_t weight = weights[other - y + kRadius];
            const std::span<Cell> row = grid.row(other);
            for (int x = 0; x < grid.width; ++x) columns[x + kRadius] += static_cast<int16_t>(weight * row[x]);
        }
        for (int x = 0; x < grid.width; ++x) {
            int32_t sum = 0;
            for (size_t tap = 0; tap < Taps; ++tap) sum += weights[tap] * columns[x + tap];
            sums[y * grid.width + x] = sum;
        }
    }
}

}  // namespace ksr::m3
