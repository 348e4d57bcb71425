/*
 * Draws a line between two ridge endings when both ridges point at each other across a free gap.
 * For each ending, the tail behind it is erased while the surroundings are searched, so that a
 * ridge neither blocks its own gap nor becomes its own partner, and is then painted back.
 */
#include "mss/matchers/ksrm1/extract/bridging.h"

#include <optional>

#include "mss/matchers/ksrm1/extract/skeleton.h"

namespace ksr::m1 {
namespace {

constexpr int kWidestGap = 15;
constexpr int kLongestTail = 10;  // the steps behind an ending that show its direction
constexpr int kShortestTail = 4;
constexpr int kOpposite = 110;

bool m1LineBlocked(const Image& skeleton, Point from, Point to) {
    bool blocked = from == to;
    // The start is exempt, and a line of no length counts as blocked.
    walkLine(from, to, [&](Point at) { blocked = blocked || (at != from && skeleton[at] == kRidge); });
    return blocked;
}

// Whether the ridge behind an ending leads straight away from a direction.
bool leadsAway(const Walk& tail, int direction) {
    return tail.steps() >= kShortestTail &&
           directionGap(m1Direction(tail.erased.front(), tail.stop), direction) >= kOpposite;
}

bool isPartner(Image& skeleton, const Walk& tail, Point other) {
    const Point ending = tail.erased.front();
    if (!skeleton.contains(other, 1) || m1CrossingNumber(skeleton, other) != kLineEnd) return false;
    const int across = m1Direction(ending, other);
    if (!leadsAway(tail, across) || m1LineBlocked(skeleton, ending, other)) return false;

    const Walk otherTail = walkFromEnding(skeleton, other, kLongestTail);
    // Restored before the verdict, so that a rejected candidate leaves no trace.
    paint(skeleton, otherTail.erased, kRidge);
    // Seen from the other ending the gap runs the opposite way, hence the half turn.
    return leadsAway(otherTail, asDirection(across + kHalfTurn));
}

void bridgeFrom(Image& skeleton, Point ending) {
    const Walk tail = walkFromEnding(skeleton, ending, kLongestTail);
    std::optional<Point> partner;
    if (tail.steps() >= kShortestTail) {
        forEachInWindow(skeleton, ending, kWidestGap, [&](Point other) {
            // The first partner in scanning order wins, not the nearest.
            if (skeleton[other] == kRidge && !partner && isPartner(skeleton, tail, other)) partner = other;
        });
    }
    paint(skeleton, tail.erased, kRidge);
    if (partner) walkLine(ending, *partner, [&](Point at) { skeleton[at] = kRidge; });
}

}  // namespace

void m1BridgeRidgeGaps(Image& skeleton, const Image& mask) {
    forEachRidgePixel(skeleton, mask, 1, [&](Point at, int crossings) {
        if (crossings == kLineEnd) bridgeFrom(skeleton, at);
    });
}

}  // namespace ksr::m1
