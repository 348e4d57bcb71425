// The pictures that the stages of extraction hand to each other. They are views into the working buffer of one
// extraction, which outlives them.
#pragma once

#include <span>

#include "mss/matchers/ksrqz/geometry.h"

namespace ksr::m3 {

// Every stage works at about 333 pixels per inch, on at most this many pixels.
inline constexpr int kMostColumns = 256;
inline constexpr int kMostRows = 400;

// Orientation and foreground are known for blocks of 4 x 4 pixels. The sides of a working image are whole blocks.
inline constexpr int kBlockSize = 4;
inline constexpr int kMostBlocks = kMostColumns / kBlockSize * kMostRows / kBlockSize;

// Rows that follow each other without a gap. Several filters treat them as one stream, in which the neighbour of a
// row's last cell is the next row's first.
template <class Cell>
struct Grid {
    std::span<Cell> cells;
    int width = 0;
    int height = 0;

    int size() const { return width * height; }
    bool contains(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height; }
    Cell& operator()(int x, int y) const { return cells[y * width + x]; }
    std::span<Cell> row(int y) const { return cells.subspan(y * width, width); }
};

using WorkingImage = Grid<uint8_t>;

// In the phase image, the one value that no ridge phase has.
inline constexpr uint8_t kBackground = 127;

// 1 for a block that shows finger, else 0.
using BlockMask = Grid<uint8_t>;

// A vector of length 127 for each block, or (0, 0). Until smoothOrientation has run its angle is doubled, so that
// opposite directions add up; afterwards it is the ridge normal itself.
struct OrientationField {
    Grid<int8_t> x;
    Grid<int8_t> y;

    Point at(int column, int row) const { return {x(column, row), y(column, row)}; }
    void set(int column, int row, Point vector) const {
        x(column, row) = static_cast<int8_t>(vector.x);
        y(column, row) = static_cast<int8_t>(vector.y);
    }
};

}  // namespace ksr::m3
