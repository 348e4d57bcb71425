/*
 * Finds where the ridge flow turns, first coarsely in the block map and then to the pixel. A block
 * is a candidate when its two rings give indices of the same sign. Touching candidates form a
 * patch, and each patch of a single type yields one point with a direction. Candidates are in
 * block coordinates and refined points in pixels, so the two lists must not be mixed.
 */
#include "mss/matchers/ksrm1/extract/singular_points.h"

#include <array>

namespace ksr::m1 {
namespace {

// Clockwise from the upper left.
constexpr std::array<Point, 8> kInnerRing{{{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};
constexpr std::array<Point, 12> kOuterRing{
    {{-1, -2}, {0, -2}, {1, -2}, {2, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 2}, {-2, 1}, {-2, 0}, {-2, -1}}};
constexpr int kRingReach = 2;

// 0 where a cell of the ring has no orientation.
template <size_t N>
int indexAround(const Image& map, Point block, const std::array<Point, N>& ring) {
    std::array<uint8_t, N> cells;
    std::ranges::transform(ring, cells.begin(), [&](Point offset) { return map[block + offset]; });
    // One cell without orientation voids the ring, and the 0 then fails the sign test for
    // candidates.
    return std::ranges::count(cells, kNoOrientation) == 0 ? m1PoincareIndex(cells) : 0;
}

bool m1NearSingularPoint(const M1SingularPointList& points, Point at, int radius) {
    return std::ranges::any_of(
        points, [&](const SingularPoint& point) { return squaredLength(point.at - at) < radius * radius; });
}

// Takes the first candidate out of the list, with all that touch it directly or through others.
M1SingularPointList takePatch(M1SingularPointList& candidates) {
    // Squared lengths are compared strictly, so 2 takes in just the eight adjoining blocks: a
    // diagonal gives 2 < 4, but two blocks in a row give 4.
    constexpr int kTouching = 2;
    M1SingularPointList patch;
    // Sweeps again until nothing moves, because a candidate passed over early may touch one taken
    // later in the same sweep.
    for (size_t before = 0; before != candidates.size();) {
        before = candidates.size();
        for (auto candidate = candidates.begin(); candidate != candidates.end();) {
            if (patch.empty() || m1NearSingularPoint(patch, candidate->at, kTouching)) {
                patch.push_back(*candidate);
                candidate = candidates.erase(candidate);
            } else {
                ++candidate;
            }
        }
    }
    return patch;
}

int m1OrientationDisagreement(const Image& orientation, Point at) {
    const int own = orientation[at];
    if (own == kFlat) return 0;
    int sum = 0;
    forEachInWindow(orientation, at, 2, [&](Point near) {
        if (orientation[near] != kFlat) sum += orientationGap(orientation[near], own);
    });
    return sum;
}

// The pixel whose neighbours disagree with it most: first within the patch, then around the best of those.
Point eyeOf(const Image& orientation, const M1SingularPointList& patch) {
    Point eye;
    // Below any sum, so that the first pixel is taken even where the disagreement is 0. Ties keep
    // the earlier pixel.
    int strongest = -1;
    const auto consider = [&](Point at) {
        const int disagreement = m1OrientationDisagreement(orientation, at);
        if (disagreement <= strongest) return;
        strongest = disagreement;
        eye = at;
    };
    for (const SingularPoint& block : patch) {
        for (int y = 0; y < kBlockSize; ++y) {
            for (int x = 0; x < kBlockSize; ++x) consider({block.at.x * kBlockSize + x, block.at.y * kBlockSize + y});
        }
    }
    // The strongest pixel may lie just outside the patch. The record carries over, so the eye
    // moves only for a higher sum.
    forEachInWindow(orientation, eye, kBlockSize, consider);
    return eye;
}

int meanGapAlong(const Image& orientation, Point from, Point to, int line) {
    int sum = 0;
    int count = 0;
    walkLine(from, to, [&](Point at) {
        if (!orientation.contains(at)) return;
        sum += orientationGap(orientation[at], line);
        ++count;
    });
    return count == 0 ? kQuarterTurn : sum / count;
}

// The spoke along which the ridges run most nearly straight out from the point.
int m1SingularDirection(const Image& orientation, Point centre) {
    constexpr int kSpoke = 40;
    int best = 0;
    int smallestGap = kHalfTurn;
    for (int dy = -kSpoke; dy <= kSpoke; ++dy) {
        for (int dx = -kSpoke; dx <= kSpoke; ++dx) {
            // Keeps a thin circle of rim pixels: squared lengths from 1561 to 1639, around 40 * 40
            // = 1600.
            if (std::abs(squaredLength({dx, dy}) - kSpoke * kSpoke) >= kSpoke) continue;
            const Point rim = centre + Point{dx, dy};
            const int direction = m1Direction(centre, rim);
            const int gap = meanGapAlong(orientation, rim, centre, asOrientation(direction));
            if (gap >= smallestGap) continue;
            smallestGap = gap;
            best = direction;
        }
    }
    return best;
}

}  // namespace

int m1PoincareIndex(std::span<const uint8_t> ring) {
    // Starting from the last cell closes the ring. The walk ends on the line it started from,
    // pointing the same way or the opposite one, so the sum is a whole number of half turns and
    // the division is exact. With a half turn of 120, the ring 0, 30, 60, 90 is followed from 90
    // as 120, 150, 180, 210: the sum is 120 and the index 1.
    int previous = ring.back();
    int sum = 0;
    for (int cell : ring) {
        // A line points both ways: follow the way that turns less. At a right angle there is no telling.
        const int ahead = directionGap(previous, cell);
        const int behind = directionGap(previous, cell + kHalfTurn);
        if (ahead == behind) return 0;
        if (behind < ahead) cell += kHalfTurn;

        // Takes the short way past zero: from 230 to 5 is -225, which becomes 15 with a full turn
        // of 240.
        int step = cell - previous;
        if (step > kHalfTurn) step -= kFullTurn;
        if (step < -kHalfTurn) step += kFullTurn;
        sum += step;
        previous = cell;
    }
    return sum / kHalfTurn;
}

M1SingularPointList m1FindSingularCandidates(const Image& map) {
    M1SingularPointList candidates;
    forEachPoint(map, kRingReach, [&](Point block) {
        const int index = indexAround(map, block, kOuterRing);
        if (index * indexAround(map, block, kInnerRing) <= 0 || candidates.size() == kMostSingularPoints) return;
        candidates.push_back({.at = block, .type = index});
    });
    return candidates;
}

M1SingularPointList m1RefineSingularPoints(const Image& orientation, M1SingularPointList candidates) {
    M1SingularPointList points;
    while (!candidates.empty()) {
        const M1SingularPointList patch = takePatch(candidates);
        const int type = patch.front().type;
        // A patch of mixed types is dropped whole. It has already left the candidates, so the loop
        // still advances.
        if (std::ranges::count(patch, type, &SingularPoint::type) != std::ssize(patch)) continue;
        const Point eye = eyeOf(orientation, patch);
        points.push_back({eye, m1SingularDirection(orientation, eye), type});
    }
    return points;
}

void paintSingularAreas(Image& image, const M1SingularPointList& points, uint8_t value) {
    constexpr int kRadius = 16;
    for (const SingularPoint& point : points) {
        forEachInWindow(image, point.at, kRadius, [&](Point at) {
            if (squaredLength(at - point.at) < kRadius * kRadius) image[at] = value;
        });
    }
}

}  // namespace ksr::m1
