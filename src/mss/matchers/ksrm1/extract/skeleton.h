// Reading and walking the skeleton: a binary picture whose ridges are one pixel wide.
//
// A walk erases each pixel as it leaves it, so that it cannot turn back, and the walker redraws them afterwards.
// Whatever looks at a pixel's neighbours needs a pixel that is not on the border.
#pragma once

#include <bit>

#include "mss/matchers/ksrm1/image.h"

namespace ksr::m1 {

// The bits of a ring of neighbours, clockwise.
enum Neighbour : uint8_t {
    kNorth = 0x01,
    kNorthEast = 0x02,
    kEast = 0x04,
    kSouthEast = 0x08,
    kSouth = 0x10,
    kSouthWest = 0x20,
    kWest = 0x40,
    kNorthWest = 0x80,
};

inline uint8_t ridgeNeighbours(const uint8_t* pixel, int width) {
    const int white = (pixel[-width] & kNorth) | (pixel[1 - width] & kNorthEast) | (pixel[1] & kEast) |
                      (pixel[1 + width] & kSouthEast) | (pixel[width] & kSouth) | (pixel[width - 1] & kSouthWest) |
                      (pixel[-1] & kWest) | (pixel[-1 - width] & kNorthWest);
    return static_cast<uint8_t>(~white);
}

inline uint8_t ridgeNeighbours(const Image& skeleton, Point at) {
    return ridgeNeighbours(skeleton.row(at.y) + at.x, skeleton.width());
}

// The number of separate lines in a ring.
constexpr int crossingsOf(uint8_t ring) { return std::popcount(static_cast<uint8_t>(ring & ~std::rotl(ring, 1))); }

// Crossing numbers.
inline constexpr int kOffRidge = -1;
inline constexpr int kLineEnd = 1;
inline constexpr int kFork = 3;

int m1CrossingNumber(const Image& skeleton, Point at);

// Visits, in row order, the finger's ridge pixels that are at least `margin` from every edge, with their crossing
// numbers. The visitor may change the skeleton.
template <class Visit>
void forEachRidgePixel(const Image& skeleton, const Image& mask, int margin, Visit visit) {
    const int end = skeleton.width() - margin;
    for (int y = margin; y < skeleton.height() - margin; ++y) {
        const uint8_t* const row = skeleton.row(y);
        for (int x = margin; x < end; ++x) {
            if (row[x] == kRidge && mask[{x, y}]) visit(Point{x, y}, m1CrossingNumber(skeleton, {x, y}));
        }
    }
}

using Path = std::vector<Point>;

void paint(Image& skeleton, std::span<const Point> path, uint8_t value);

// Erases a pixel and gives a ridge neighbour, an upright one for choice; the pixel itself when it has none.
Point stepOn(Image& skeleton, Point from);

struct Walk {
    Path erased;
    Point stop;  // the pixel after those

    int steps() const { return static_cast<int>(erased.size()); }
};

// Follows a line from its end until it forks, ends or meets the border.
Walk walkFromEnding(Image& skeleton, Point ending, int mostSteps);

// After an upright first step from a fork, hides the pixels on both sides of the fork while it lives. They touch the
// new pixel at a corner, and the second step would stray into their branches.
class Blinkers {
public:
    Blinkers(Image& skeleton, Point fork, Point next);
    Blinkers(const Blinkers&) = delete;
    ~Blinkers();

private:
    Image& skeleton_;
    Path hidden_;
};

}  // namespace ksr::m1
