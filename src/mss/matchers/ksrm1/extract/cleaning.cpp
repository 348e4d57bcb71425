/*
 * Removes false forks from the thinned ridges. Each fork is traced, and where a branch leads to
 * another fork, three patterns are tried: a loop is opened, a triangle shrinks to one fork, and a
 * bridge or waist is cut. A repair usually erases whole paths and then redraws those that must
 * survive, since paths share pixels at the forks. The traces describe the skeleton before the
 * change, so work on a fork stops after its first repair.
 */
#include "mss/matchers/ksrm1/extract/cleaning.h"

#include "mss/matchers/ksrm1/extract/branches.h"

namespace ksr::m1 {
namespace {

constexpr int kCleaningMargin = 21;

// The longest of each, in points.
constexpr size_t kTriangleSide = 10;
constexpr size_t kSlantedBridge = 14;
constexpr size_t kWaist = 5;

// The two branches of a fork besides one.
struct Others {
    // Index 0 leaves branches 1 and 2, index 1 leaves 0 and 2, index 2 leaves 0 and 1. The members
    // refer into the trace, which must outlive this object.
    Others(const M1BranchTrace& trace, int index)
        : first(trace[index == 0 ? 1 : 0]), second(trace[index == 2 ? 1 : 2]) {}

    bool narrow() const {
        constexpr int kWidestAngle = 40;
        return directionGap(first.direction(), second.direction()) <= kWidestAngle;
    }

    void redraw(Image& skeleton, size_t points = SIZE_MAX) const {
        for (const Branch* branch : {&first, &second}) {
            paint(skeleton, std::span(branch->points).first(std::min(points, branch->points.size())), kRidge);
        }
    }

    const Branch& first;
    const Branch& second;
};

void m1DrawLine(Image& skeleton, Point from, Point to) {
    if (from == to) return;
    walkLine(from, to, [&](Point at) { skeleton[at] = kRidge; });
    skeleton[to] = kRidge;
}

// Two branches that meet again: the longer one goes.
bool openLoop(Image& skeleton, const M1BranchTrace& trace) {
    for (const auto& [a, b] : {std::pair{2, 0}, {1, 2}, {0, 1}}) {
        if (trace[a].end() != trace[b].end()) continue;
        // Of 12 and 9 points the branch with 12 goes; on a tie it is the first of the pair.
        const int longer = trace[a].points.size() >= trace[b].points.size() ? a : b;
        paint(skeleton, trace[longer].points, kWhite);
        // Brings back the fork and the meeting point, which were erased along with the loop.
        Others(trace, longer).redraw(skeleton);
        return true;
    }
    return false;
}

// Three forks joined in a ring become one fork at their centre.
bool collapseTriangle(Image& skeleton, const M1BranchTrace& near, int link, const M1BranchTrace& far) {
    if (std::ranges::count_if(near, [](const Branch& branch) { return branch.points.size() <= kTriangleSide; }) < 2)
        return false;
    const Others others(near, link);
    for (const Branch* side : {&others.first, &others.second}) {
        // The ring is closed when a branch of the far fork ends at the same point as this side.
        const auto base = std::ranges::find(far, side->end(), &Branch::end);
        if (base == far.end()) continue;

        for (const Branch* branch : {&near[link], side, &*base}) paint(skeleton, branch->points, kWhite);
        // The corners are the near fork, the far fork and the third one. Corners at x 10, 16 and
        // 13 put the centre at 13. The new lines run out to the old corners, where the outer
        // ridges still end.
        const std::array corners{side->points.front(), near[link].end(), side->end()};
        const Point sum = corners[0] + corners[1] + corners[2];
        for (const Point corner : corners) m1DrawLine(skeleton, {sum.x / 3, sum.y / 3}, corner);
        return true;
    }
    return false;
}

// The branch of the far fork that leads back along the link.
int wayBack(const M1BranchTrace& far, const Path& link) {
    // Both traces should contain the middle of the link, even if they differ close to the forks.
    // Without a hit, branch 0 is taken.
    const Point middle = link[link.size() / 2];
    const auto back =
        std::ranges::find_if(far, [&](const Branch& branch) { return std::ranges::count(branch.points, middle) != 0; });
    return back == far.end() ? 0 : static_cast<int>(back - far.begin());
}

// A short link between two forks goes when it is a bridge between two ridges, or the waist where two ridges touch.
bool cutLink(Image& skeleton, const M1BranchTrace& near, int link, const M1BranchTrace& far) {
    constexpr size_t kStub = 3;
    const std::span<const Point> points = near[link].points;
    const Others nearOthers(near, link);
    const Others farOthers(far, wayBack(far, near[link].points));

    if (points.size() <= kSlantedBridge && isSlantedJunction(near) && isSlantedJunction(far)) {
        // Erases both forks as well; the redrawing below closes the two ridges again.
        paint(skeleton, points, kWhite);
    } else if (points.size() <= kWaist && nearOthers.narrow() && farOthers.narrow()) {
        // Spares the forks at both ends: a link of 5 points loses its middle 3.
        paint(skeleton, points.subspan(1, points.size() - 2), kWhite);
    } else {
        return false;
    }
    nearOthers.redraw(skeleton, kStub);
    farOthers.redraw(skeleton);
    return true;
}

void m1CleanBifurcation(Image& skeleton, Point fork) {
    const std::optional<M1BranchTrace> near = m1TraceBranches(skeleton, fork);
    // Without a branch that ends at a fork there is nothing to repair.
    if (!near || std::ranges::none_of(*near, &Branch::endsAtFork) || openLoop(skeleton, *near)) return;

    for (int link = 0; link < std::ssize(*near); ++link) {
        if (!(*near)[link].endsAtFork) continue;
        // A traced point keeps the margin that m1TraceBranches asks of a fork, so the far end can
        // be traced in turn.
        const std::optional<M1BranchTrace> far = m1TraceBranches(skeleton, (*near)[link].end());
        // The triangle is tried first, because cutting one of its sides would leave the other two
        // standing. A far end without three branches also ends the work on this fork.
        if (!far || collapseTriangle(skeleton, *near, link, *far) || cutLink(skeleton, *near, link, *far)) return;
    }
}

}  // namespace

void m1CleanSkeleton(Image& skeleton, const Image& mask) {
    forEachRidgePixel(skeleton, mask, kCleaningMargin, [&](Point at, int crossings) {
        if (crossings == kFork) m1CleanBifurcation(skeleton, at);
    });
}

}  // namespace ksr::m1
