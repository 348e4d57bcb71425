// The geometry that extraction and matching share, in whole numbers.
//
// x grows to the right and y downwards. Angles count steps of 1.5 degrees from the x axis towards the y axis: a
// direction is 0 to 239, and an orientation (a line, which has no head) is 0 to 119.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace ksr::m1 {

inline constexpr int kFullTurn = 240;
inline constexpr int kHalfTurn = 120;
inline constexpr int kQuarterTurn = 60;

struct Point {
    int x = 0;
    int y = 0;

    bool operator==(const Point&) const = default;
};

constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
constexpr int squaredLength(Point offset) { return offset.x * offset.x + offset.y * offset.y; }

// Whether both coordinates are smaller in size than the limit.
inline bool withinSquare(Point offset, int limit) { return std::abs(offset.x) < limit && std::abs(offset.y) < limit; }

// Any angle that is not below minus a full turn, as a direction and as an orientation.
constexpr int asDirection(int angle) { return (angle + kFullTurn) % kFullTurn; }
constexpr int asOrientation(int angle) { return (angle + kFullTurn) % kHalfTurn; }

// The shorter way round from one to the other.
inline int directionGap(int a, int b) { return std::min(std::abs(a - b), kFullTurn - std::abs(a - b)); }
inline int orientationGap(int a, int b) { return std::min(std::abs(a - b), kHalfTurn - std::abs(a - b)); }

int m1Direction(Point from, Point to);

// The mean of directions that lie close together, also across the wrap. There is at least one.
int m1MeanDirection(std::span<const int> directions);

// Lengths are square roots made odd: 14 and 15 both measure 15, and 0 measures 1. Every limit is stated in these.
inline int m1Distance3(int u, int v, int w) {
    constexpr double kLongest = 8193;
    const double length = std::sqrt(1.0 * u * u + 1.0 * v * v + 1.0 * w * w);
    return static_cast<int>(std::min(length, kLongest)) | 1;
}
inline int m1Distance(Point offset) { return m1Distance3(offset.x, offset.y, 0); }

// A turn by a direction, from the table of sines and cosines.
class Rotation {
public:
    static constexpr int kScale = 10000;

    explicit Rotation(int direction);

    // The turned offset, times kScale.
    Point scaled(Point offset) const {
        return {offset.x * cosine_ - offset.y * sine_, offset.x * sine_ + offset.y * cosine_};
    }

    // Rounded to the nearest pixel, halves away from zero.
    Point about(Point centre, Point point) const {
        const Point offset = scaled(point - centre);
        return {rounded(centre.x * kScale + offset.x), rounded(centre.y * kScale + offset.y)};
    }

private:
    static int rounded(int value) { return (value + (value < 0 ? -kScale : kScale) / 2) / kScale; }

    int sine_;
    int cosine_;
};

// Visits the pixels of a straight line, `from` included and `to` not.
template <class Visit>
void walkLine(Point from, Point to, Visit visit) {
    constexpr int kPixel = 100;
    const Point way = to - from;
    const int steps = std::max(std::abs(way.x), std::abs(way.y));
    const auto advance = [steps](int& coordinate, int& fraction, int distance) {
        fraction += distance * kPixel / steps;
        const int move = (fraction >= kPixel / 2) - (fraction <= -kPixel / 2);
        coordinate += move;
        fraction -= move * kPixel;
    };
    Point fraction;
    for (int step = 0; step < steps; ++step) {
        visit(from);
        advance(from.x, fraction.x, way.x);
        advance(from.y, fraction.y, way.y);
    }
}

}  // namespace ksr::m1
