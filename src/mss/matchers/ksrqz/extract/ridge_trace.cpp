/*
 * Refines the angle of a ridge normal by walking along the dark or bright line next to a position
 * and measuring the course of the walk. refineAngle first tries a walk with a fixed heading, then
 * one that may turn, and keeps the given angle if both end too soon.
 */
#include "mss/matchers/ksrqz/extract/ridge_trace.h"

#include <array>
#include <optional>

#include "mss/matchers/ksrqz/extract/verification.h"

namespace ksr::m3 {
namespace {

constexpr int kOctants = 8;
constexpr int kMostSteps = 20;
constexpr int kShortestTrace = 14;
constexpr int kLongestTrace = 20;
constexpr int kMidGrey = 128;

// Along the ridge, for each octant of its normal.
constexpr std::array<Point, kOctants> kSteps = {{{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

// kFixed offers the same three directions at every step, while kTurning centres them on the last
// step and so can follow a curve.
enum class Search { kFixed, kTurning };

struct Walker {
    Point position;
    int octant;
    bool followsDark;
    int value = 0;  // of the pixel under it

    // Levels up to 112 count as dark and those from 128 as bright.
    bool hasLeftItsLine() const { return followsDark == (value >= kMidGrey); }
};

// To the darkest or brightest of the three pixels ahead.
Walker traceStep(const WorkingImage& phase, const Walker& from, Search search) {
    Walker best = from;
    for (int turn = -1; turn <= 1; ++turn) {
        const int octant = (from.octant + turn + kOctants) % kOctants;
        const Point next = from.position + kSteps[octant];
        const int value = phase.contains(next.x, next.y) ? phase(next.x, next.y) : kBackground;
        // The first candidate is taken unconditionally, so the value of the pixel being left never
        // competes. On a tie the later turn wins.
        if (turn == -1 || (from.followsDark ? value <= best.value : value >= best.value)) {
            best = {next, search == Search::kTurning ? octant : from.octant, from.followsDark, value};
        }
    }
    return best;
}

std::optional<Angle> traceRidge(const WorkingImage& phase, Point start, Angle angle, Search search) {
    const int octant = angle / (kFullTurn / kOctants);
    const Walker bright = traceStep(phase, {start, octant, false}, search);
    const Walker dark = traceStep(phase, {start, octant, true}, search);
    // The more extreme neighbour decides: bright 208 against dark 16 gives 208 < 239, so the dark
    // line is followed.
    Walker walker = bright.value < 255 - dark.value ? dark : bright;

    Point first;
    int64_t farthest = 0;
    for (int step = 0; step < kMostSteps && farthest <= square(kLongestTrace); ++step) {
        const Walker next = traceStep(phase, walker, search);
        const int64_t distance = squaredLength(next.position - start);
        // The distance from the start must grow with each step, which ends a turning walk that
        // curls back.
        if (next.hasLeftItsLine() || !isInsideForeground(phase, next.position) || distance <= farthest) break;
        if (step == 0) first = next.position;
        farthest = distance;
        walker = next;
    }
    // Distance counts, not steps: a purely diagonal walk is long enough after 10 moves, as 200 >=
    // 196.
    if (farthest < square(kShortestTrace)) return std::nullopt;
    const Point course = walker.position - first;
    // A quarter turn leads from the course back to the normal: the upward course (0, -13) gives
    // (13, 0), which matches octant 0.
    return angleOf({-course.y, course.x});
}

}  // namespace

Angle refineAngle(const WorkingImage& phase, Point position, Angle angle) {
    if (const std::optional<Angle> straight = traceRidge(phase, position, angle, Search::kFixed)) return *straight;
    return traceRidge(phase, position, angle, Search::kTurning).value_or(angle);
}

}  // namespace ksr::m3
