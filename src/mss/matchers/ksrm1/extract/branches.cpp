/*
 * Follows the three branches of a fork, pixel by pixel, and judges the angles between them. Each
 * trace erases the ridge behind it, which steers the next trace into another branch; at the end
 * all traced points are painted back.
 */
#include "mss/matchers/ksrm1/extract/branches.h"

namespace ksr::m1 {
namespace {

constexpr int kLongestBranch = 30;
constexpr int kTraceMargin = 2;
constexpr int kTraceStepsAtFork = 2;  // so close to the fork, other branches are still neighbours
constexpr int kForkAhead = 2;         // the crossing number of a fork whose way in has been erased

bool hasRightAngle(uint8_t ring) { return ring & std::rotl(ring, 2) & (kNorth | kEast | kSouth | kWest); }

bool liesOn(std::span<const Branch> branches, Point at) {
    return std::ranges::any_of(branches, [at](const Branch& branch) {
        const Path& points = branch.points;
        // The first points are skipped, since all branches share the fork.
        return std::ssize(points) > kTraceStepsAtFork &&
               std::find(points.begin() + kTraceStepsAtFork, points.end(), at) != points.end();
    });
}

// Leaves the branch erased, so that the next trace takes another.
Branch traceBranch(Image& skeleton, Point fork, std::span<const Branch> earlier) {
    Branch branch;
    branch.points.reserve(kLongestBranch);
    std::optional<Blinkers> blinkers;
    Point at = fork;
    for (int step = 0; step < kLongestBranch && skeleton.contains(at, kTraceMargin); ++step) {
        branch.points.push_back(at);
        if (liesOn(earlier, at)) {
            skeleton[at] = kWhite;
            branch.endsAtFork = true;
            break;
        }
        // With the way behind erased, a pixel in the middle of a ridge looks like a line end, so
        // that number means going on. Two crossings are a fork, anything else ends the branch
        // without one.
        if (const int crossings = m1CrossingNumber(skeleton, at); step >= kTraceStepsAtFork && crossings != kLineEnd) {
            branch.endsAtFork = crossings == kForkAhead;
            break;
        }
        at = stepOn(skeleton, at);
        blinkers.reset();
        // The blinkers last for just the next step: they are taken off before the third point's
        // crossing number is read.
        if (step == 0 && hasRightAngle(ridgeNeighbours(skeleton, fork))) blinkers.emplace(skeleton, fork, at);
    }
    return branch;
}

}  // namespace

std::optional<M1BranchTrace> m1TraceBranches(Image& skeleton, Point fork) {
    M1BranchTrace trace;
    size_t count = 0;
    for (; count < trace.size(); ++count) {
        // The previous trace erased the fork, which has to be there for its remaining branches to
        // be counted.
        skeleton[fork] = kRidge;
        if (m1CrossingNumber(skeleton, fork) == 0) break;
        trace[count] = traceBranch(skeleton, fork, std::span(trace).first(count));
    }
    // Must come before the early return, so that the skeleton is also restored when branches are
    // missing.
    for (const Branch& branch : trace) paint(skeleton, branch.points, kRidge);
    if (count < trace.size()) return std::nullopt;
    return trace;
}

bool isSlantedJunction(const M1BranchTrace& trace) {
    std::array angles{directionGap(trace[0].direction(), trace[1].direction()),
                      directionGap(trace[1].direction(), trace[2].direction()),
                      directionGap(trace[0].direction(), trace[2].direction())};
    std::ranges::sort(angles);
    const auto [narrowest, middle, widest] = angles;
    // Sorted gaps of 40, 80 and 120 are slanted; 55, 65 and 120 count as right-angled; an even 80,
    // 80 and 80 fails on the widest.
    const bool rightAngled = widest > 110 && narrowest >= 51 && middle <= 69;
    return !rightAngled && widest > 93 && narrowest >= 31 && middle <= 92;
}

}  // namespace ksr::m1
