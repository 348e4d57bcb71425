// The engine's integer geometry. There is no floating point anywhere in the engine, so a template and its score are the
// same in every build. "Qn" means a fixed-point number with n bits of fraction; y grows downwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace ksr::m3 {

// 256 steps to the full turn, from the x axis towards the y axis.
using Angle = uint8_t;
inline constexpr int kFullTurn = 256;
inline constexpr int kHalfTurn = 128;
inline constexpr int kQuarterTurn = 64;

constexpr Angle wrapAngle(int steps) { return static_cast<Angle>(steps); }

// A place or a vector.
struct Point {
    int32_t x = 0;
    int32_t y = 0;

    constexpr Point operator+(Point other) const { return {x + other.x, y + other.y}; }
    constexpr Point operator-(Point other) const { return {x - other.x, y - other.y}; }
    constexpr Point operator*(int32_t factor) const { return {x * factor, y * factor}; }
    constexpr Point& operator+=(Point other) { return *this = *this + other; }
    constexpr Point& operator-=(Point other) { return *this = *this - other; }
    constexpr bool operator==(const Point&) const = default;
};

// The smallest upright rectangle around some points, bounds included.
struct Box {
    Point low;
    Point high;

    constexpr explicit Box(Point first) : low(first), high(first) {}

    constexpr void include(Point point) {
        low = {std::min(low.x, point.x), std::min(low.y, point.y)};
        high = {std::max(high.x, point.x), std::max(high.y, point.y)};
    }
    constexpr bool contains(Point point) const {
        return point.x >= low.x && point.x <= high.x && point.y >= low.y && point.y <= high.y;
    }
};

template <class Integer>
constexpr Integer square(Integer value) {
    return value * value;
}

// Drops `bits` bits of fraction; halves go up.
template <class Integer>
constexpr Integer roundedShift(Integer value, int bits) {
    return (value + (Integer{1} << (bits - 1))) >> bits;
}

// Halves go away from zero. The divisor is positive.
template <class Integer>
constexpr Integer divideRounded(Integer value, Integer divisor) {
    return (value < 0 ? value - divisor / 2 : value + divisor / 2) / divisor;
}

constexpr int64_t squaredLength(Point vector) { return square<int64_t>(vector.x) + square<int64_t>(vector.y); }

// Each coordinate as a signed 16-bit number. Nothing that extraction makes is changed by it; it keeps the arithmetic on
// the far-fetched positions of a foreign record defined.
constexpr Point wrapTo16Bits(Point point) { return {static_cast<int16_t>(point.x), static_cast<int16_t>(point.y)}; }

// Turns `point` about (0, 0) by the angle of a Q8 unit vector.
constexpr Point rotate(Point point, Point unit) {
    return {roundedShift(point.x * unit.x - point.y * unit.y, 8), roundedShift(point.y * unit.x + point.x * unit.y, 8)};
}

// (cosine, sine), with 127 or 256 for one.
Point unitVectorQ7(Angle angle);
Point unitVectorQ8(Angle angle);

// The direction of a vector with coordinates below 2^24; 0 for (0, 0).
Angle angleOf(Point vector);

// Scales a vector to a length of about 127, measured with an octagon in place of the circle. A vector whose scale
// factor would be no more than `threshold` has no trustworthy direction and becomes (0, 0).
inline Point normaliseVector(Point vector, int32_t threshold) {
    constexpr int32_t kLength = 127;
    constexpr uint32_t kDiagonalLength = 180;  // |x| + |y| at 45 degrees

    const int32_t across = std::abs(vector.x);
    const int32_t down = std::abs(vector.y);
    const int32_t straight = std::max(across, down) / kLength;
    if (straight <= threshold) return {};

    const uint32_t diagonal = (static_cast<uint32_t>(across) + static_cast<uint32_t>(down)) / kDiagonalLength;
    const int32_t factor = std::max(straight, static_cast<int32_t>(diagonal));
    // The factor was rounded down, so a short vector would overshoot.
    return {std::clamp(vector.x / factor, -kLength, kLength), std::clamp(vector.y / factor, -kLength, kLength)};
}

}  // namespace ksr::m3
