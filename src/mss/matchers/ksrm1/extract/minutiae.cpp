/*
 * Turns line ends and forks of the skeleton into minutiae with a direction. The direction comes
 * from walking up to 20 steps along the ridge, which erases the pixels passed. They are painted in
 * again before the next pixel is examined, because the scan goes on over the same skeleton. A
 * minutia whose walks show no direction is still reported, but marked as not valid.
 */
#include "mss/matchers/ksrm1/extract/minutiae.h"

#include <array>
#include <optional>

#include "mss/matchers/ksrm1/extract/skeleton.h"

namespace ksr::m1 {
namespace {

constexpr int kMargin = 2;
constexpr int kDirectionSteps = 20;
constexpr int kShortestProng = 10;
constexpr int kStepsAtFork = 3;  // so close to the fork, other branches are still neighbours

std::optional<int> m1EndingDirection(Image& skeleton, Point ending) {
    const Walk walk = walkFromEnding(skeleton, ending, kDirectionSteps);
    paint(skeleton, walk.erased, kRidge);
    if (walk.steps() < kDirectionSteps) return std::nullopt;
    return m1Direction(ending, walk.stop);
}

// Follows one branch and leaves its pixels erased, so that the next walk from the same fork takes
// another; the caller repaints all three afterwards. Once three steps are done, the walk stops
// where the crossing number is no longer that of a line end, as at another fork.
Walk walkFromFork(Image& skeleton, Point fork) {
    Walk walk{.stop = fork};
    std::optional<Blinkers> blinkers;
    while (walk.steps() < kDirectionSteps && skeleton.contains(walk.stop, 1)) {
        if (walk.steps() >= kStepsAtFork && m1CrossingNumber(skeleton, walk.stop) != kLineEnd) break;
        walk.erased.push_back(walk.stop);
        walk.stop = stepOn(skeleton, walk.stop);
        // The blinkers serve the second step only: they are set after the first and dropped once
        // the second is taken.
        blinkers.reset();
        if (walk.steps() == 1) blinkers.emplace(skeleton, fork, walk.stop);
    }
    return walk;
}

int bisector(int a, int b) {
    const int gap = std::abs(a - b);
    // Across direction 0 the plain mean would point the opposite way. For 10 and 230 the gap is
    // 220, and 230 + 20 / 2 gives 240, a full turn and so the same as 0.
    return gap <= kHalfTurn ? (a + b) / 2 : asDirection(std::max(a, b) + (kFullTurn - gap) / 2);
}

// Between the two branches that lie closest together.
std::optional<int> m1BifurcationDirection(Image& skeleton, Point fork) {
    std::array<Walk, 3> walks;
    for (Walk& walk : walks) walk = walkFromFork(skeleton, fork);
    for (const Walk& walk : walks) paint(skeleton, walk.erased, kRidge);
    if (std::ranges::min(walks, {}, &Walk::steps).steps() < kShortestProng) return std::nullopt;

    const int a = m1Direction(fork, walks[0].stop);
    const int b = m1Direction(fork, walks[1].stop);
    const int c = m1Direction(fork, walks[2].stop);
    const int ab = directionGap(a, b);
    const int bc = directionGap(b, c);
    const int ac = directionGap(a, c);
    if (std::min({ab, bc, ac}) == 0 || std::max({ab, bc, ac}) < kQuarterTurn) return std::nullopt;
    // Branches at 100, 140 and 0 have gaps of 40, 100 and 100, so the direction is 120, midway
    // between the first two.
    if (ac < std::min(ab, bc)) return bisector(a, c);
    return ab < bc ? bisector(a, b) : bisector(b, c);
}

// How far the orientations around a pixel stray from its own: 255 would be a right angle everywhere.
int m1OrientationDeviation(const Image& orientation, Point at) {
    constexpr int kRadius = 10;
    const int own = orientation[at];
    if (own == kFlat) return 0;
    int sum = 0;
    int count = 0;
    forEachInWindow(orientation, at, kRadius, [&](Point near) {
        const bool oriented = orientation[near] != kFlat;
        sum += oriented ? orientationGap(orientation[near], own) : 0;
        count += oriented;
    });
    // The pixel itself is counted, so the divisor is not 0. A mean gap of 12 gives 12 * 255 / 60 =
    // 51.
    return sum * UINT8_MAX / (count * kQuarterTurn);
}

}  // namespace

std::vector<Detection> m1DetectMinutiae(Image& skeleton, const Image& orientation, const Image& mask) {
    std::vector<Detection> found;
    forEachRidgePixel(skeleton, mask, kMargin, [&](Point at, int crossings) {
        if ((crossings != kLineEnd && crossings != kFork) || found.size() == kMostMinutiae) return;
        const bool fork = crossings == kFork;
        const std::optional<int> direction =
            fork ? m1BifurcationDirection(skeleton, at) : m1EndingDirection(skeleton, at);
        const Minutia minutia{at, direction.value_or(0), m1OrientationDeviation(orientation, at),
                              fork ? MinutiaType::Bifurcation : MinutiaType::Ending};
        found.push_back({minutia, direction.has_value()});
    });
    return found;
}

}  // namespace ksr::m1
