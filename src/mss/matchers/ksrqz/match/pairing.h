// The first half of a comparison: finds the likeliest ways in which view A lies on view B. Every minutia of A is paired
// with every minutia of B, and each pair votes for the rotation and the translation that would make it coincide.
#pragma once

#include <span>

#include "mss/matchers/ksrqz/context.h"
#include "mss/matchers/ksrqz/finger_view.h"

namespace ksr::m3 {

// Translations are counted in a grid of 64 x 64 cells of 8 x 8 units, with no translation in the middle.
using Cell = uint16_t;
inline constexpr int kGridSide = 64;
inline constexpr int kCellSize = 8;
// For a translation beyond the grid, or in its last row or column. Such a pair has no weight.
inline constexpr Cell kOutsideGrid = kGridSide * kGridSide;

// What is outside counts as lying in the last cell.
constexpr Point placeOfCell(Cell cell) {
    const int inside = std::min<int>(cell, kOutsideGrid - 1);
    return {inside % kGridSide, inside / kGridSide};
}
constexpr Point translationOfCell(Cell cell) {
    return (placeOfCell(cell) - Point{kGridSide / 2, kGridSide / 2}) * kCellSize;
}

// Indices into the minutiae of A and of B.
struct MinutiaPair {
    uint8_t a;
    uint8_t b;
};

// All pairs of two views, in one bin for each rotation. It is meant for the stack.
class PairTable {
public:
    struct Entry {
        MinutiaPair pair;
        Cell cell;
        uint16_t weight;
    };

    PairTable(const FingerView& a, const FingerView& b);

    // By falling index in A, then in B. Ties between votes go by this order, so scores depend on it.
    std::span<const Entry> bin(Angle rotation) const {
        return {entries_.data() + starts_[rotation], entries_.data() + starts_[rotation + 1]};
    }

private:
    std::array<Entry, kMostMinutiae * kMostMinutiae> entries_;
    std::array<uint16_t, kFullTurn + 1> starts_{};
};

struct Peak {
    int16_t votes;
    Cell cell;
    Angle rotation;
};

using Peaks = FixedList<Peak, 3>;

// Slides a window over the rotations and gives the cells that gathered the most votes, strongest first.
Peaks pairByRotation(const PairTable& pairs, const PairingParams& params);

}  // namespace ksr::m3
