/*
 * Measures directions between points, averages them and prepares rotations, all in whole steps, by
 * lookup in two tables that are filled once and then only read.
 */
#include "mss/matchers/ksrm1/geometry.h"

#include <array>
#include <numbers>

namespace ksr::m1 {
namespace {

// No entry of either table lies near a half, so every C library rounds them alike.
constexpr double kRadiansPerStep = 2 * std::numbers::pi / kFullTurn;
constexpr int kArcTangentSide = 50;

const auto kArcTangents = [] {
    std::array<std::array<uint8_t, kArcTangentSide>, kArcTangentSide> table{};
    for (int dy = 0; dy < kArcTangentSide; ++dy) {
        // Column 0 is a quarter turn throughout, also for dy 0, where atan2 would give 0.
        table[dy][0] = kQuarterTurn;
        for (int dx = 1; dx < kArcTangentSide; ++dx) {
            table[dy][dx] = static_cast<uint8_t>(std::lround(std::atan2(dy, dx) / kRadiansPerStep));
        }
    }
    return table;
}();

const auto kSines = [] {
    std::array<int, kFullTurn> table{};
    for (int step = 0; step < kFullTurn; ++step) {
        table[step] = static_cast<int>(std::lround(Rotation::kScale * std::sin(step * kRadiansPerStep)));
    }
    return table;
}();

}  // namespace

int m1Direction(Point from, Point to) {
    const Point way = to - from;
    int dx = std::abs(way.x);
    int dy = std::abs(way.y);
    // Halving both roughly keeps the slope and brings them into the table: 100 and 30 become 25
    // and 7.
    while (dx >= kArcTangentSide || dy >= kArcTangentSide) {
        dx /= 2;
        dy /= 2;
    }
    const int angle = kArcTangents[dy][dx];
    // The table covers one quadrant and the signs pick the others: a way of -3, 3 has angle 30 and
    // gives 120 - 30 = 90. Equal points give 180.
    if (way.x > 0) return asDirection(way.y >= 0 ? angle : -angle);
    return way.y > 0 ? kHalfTurn - angle : kHalfTurn + angle;
}

int m1MeanDirection(std::span<const int> directions) {
    const auto [smallest, largest] = std::ranges::minmax(directions);
    // Across the wrap, directions from the half turn up count as negative: 238 and 4 become -2 and
    // 4, with mean 1 instead of 121.
    const bool acrossWrap = largest - smallest >= kHalfTurn;
    int sum = 0;
    for (const int direction : directions)
        sum += acrossWrap && direction >= kHalfTurn ? direction - kFullTurn : direction;
    return asDirection(sum / static_cast<int>(directions.size()));
}

Rotation::Rotation(int direction)
    : sine_(kSines[asDirection(direction)]), cosine_(kSines[asDirection(direction + kQuarterTurn)]) {}

}  // namespace ksr::m1
