// The four-direction estimate, on which every orientation rests: greys change least along a ridge.
#pragma once

#include "mss/matchers/ksrm1/extract/window_sums.h"
#include "mss/matchers/ksrm1/features.h"

namespace ksr::m1 {

// Uncertainty runs from 0, for parallel ridges of strong contrast, to this.
inline constexpr int kUncertain = 255;

// A diagonal neighbour is further away, so its differences count this many percent.
inline constexpr int kDiagonalPercent = 71;

// How much the greys of an area change along a row, down to the right, along a column and down to the left.
struct Changes {
    int horizontal = 0;
    int falling = 0;
    int vertical = 0;
    int rising = 0;

    int largest() const { return std::max(std::max(horizontal, falling), std::max(vertical, rising)); }
};

// The change at one pixel, between the neighbours that lie `step` bytes before and after it.
inline int changeAt(const uint8_t* pixel, int step) {
    const auto gap = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::max(a, b) - std::min(a, b)); };
    return gap(*pixel, pixel[-step]) + gap(*pixel, pixel[step]);
}

// Finds the two neighbouring directions that change least, and interpolates between them. It has no branches, so that
// a row of pixels is estimated several at a time.
class Estimate {
public:
    explicit Estimate(const Changes& changes) {
        const auto [horizontal, falling, vertical, rising] = changes;
        outer1_ = horizontal, inner1_ = falling, inner2_ = vertical, outer2_ = rising;
        consider(75, falling, vertical, rising, horizontal);
        consider(105, vertical, rising, horizontal, falling);
        consider(15, rising, horizontal, falling, vertical);

        depth_ = 4 * changes.largest() - (horizontal + falling + vertical + rising);
        offset_ = scaledQuotient(3 * (outer1_ - outer2_) + inner1_ - inner2_, kReach, std::max(depth_, 1));
    }

    int orientation() const {
        const int code = middle_ + offset_;
        return depth_ == 0 ? kFlat : code == kHalfTurn ? 0 : code;
    }

    // The change along the ridges as a share of the change across them.
    int uncertainty() const {
        const int along = std::min(inner1_, inner2_);
        const int across = inner2_ < inner1_ ? outer1_ : outer2_;
        // Ridges that run between two of the four directions make `along` too high and `across` too low.
        const int correction = scaledQuotient(across - along, kReach - std::abs(offset_), 2 * kReach);
        const int share = scaledQuotient(std::max(along - correction, 0), kUncertain, std::max(across + correction, 1));
        return ((depth_ == 0) | (across + correction == 0)) ? kUncertain : share;
    }

private:
    static constexpr int kReach = 15;  // from the middle of two directions to either

    void consider(int middle, int outer1, int inner1, int inner2, int outer2) {
        const bool calmer = inner1 + inner2 < inner1_ + inner2_;
        middle_ = calmer ? middle : middle_;
        outer1_ = calmer ? outer1 : outer1_;
        inner1_ = calmer ? inner1 : inner1_;
        inner2_ = calmer ? inner2 : inner2_;
        outer2_ = calmer ? outer2 : outer2_;
    }

    int middle_ = 45;
    int outer1_, inner1_, inner2_, outer2_;  // the four changes in turning order
    int depth_;
    int offset_;
};

}  // namespace ksr::m1
