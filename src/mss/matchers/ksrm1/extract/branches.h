// Tracing the three branches of a fork in the skeleton.
#pragma once

#include <array>
#include <optional>

#include "mss/matchers/ksrm1/extract/skeleton.h"

namespace ksr::m1 {

struct Branch {
    Path points;  // from the fork itself; at most 30
    bool endsAtFork = false;

    Point end() const { return points.back(); }
    int direction() const { return m1Direction(points.front(), end()); }
};

using M1BranchTrace = std::array<Branch, 3>;

// Nothing when fewer than three branches leave the pixel, which is at least 2 from every edge. The skeleton is left as
// it was.
std::optional<M1BranchTrace> m1TraceBranches(Image& skeleton, Point fork);

// Whether two of the branches run on as one ridge and the third leaves it askew, as a false bridge does. A true fork
// is narrower, and a third branch at right angles is left alone.
bool isSlantedJunction(const M1BranchTrace& trace);

}  // namespace ksr::m1
