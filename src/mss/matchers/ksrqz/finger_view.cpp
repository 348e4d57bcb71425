/*
 * Ranks and moves minutiae and derives the fields that depend on the whole set.
 * computeViewGeometry finds the centroid, then each minutia's direction and its offset as seen
 * along that direction, and last the weights that fall with crowding. It has to run again once
 * positions or angles change, since nothing else here refreshes those fields.
 */
#include "mss/matchers/ksrqz/finger_view.h"

#include <tuple>

namespace ksr::m3 {
namespace {

constexpr int kNeighbourRadius = 16;

// By the number of neighbours.
constexpr std::array<uint8_t, kMostMinutiae> kNeighbourWeights = {
    63, 53, 43, 35, 30, 25, 21, 19, 17, 15, 14, 13, 12, 11, 10, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6,
    6,  5,  5,  5,  5,  5,  5,  4,  4,  4,  4,  4,  4,  4,  4,  4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3, 3, 3, 3, 3, 2, 2, 2, 2};

Point computeCentroid(const Minutiae& minutiae) {
    if (minutiae.empty()) return {};
    Point sum;
    for (const MinutiaRecord& minutia : minutiae) sum += minutia.position;
    const auto count = static_cast<int32_t>(minutiae.size());
    return {divideRounded(sum.x, count), divideRounded(sum.y, count)};
}

// Rotating by the mirrored direction undoes the minutia's own angle, so the offset stays the same,
// up to rounding, when the whole finger is turned.
Point relativePosition(const MinutiaRecord& minutia, Point centroid) {
    const Point backwards{minutia.direction.x, -minutia.direction.y};
    return wrapTo16Bits(rotate(minutia.position - centroid, backwards));
}

void computeNeighbourWeights(Minutiae& minutiae) {
    for (MinutiaRecord& minutia : minutiae) {
        const auto neighbours = std::ranges::count_if(minutiae, [&](const MinutiaRecord& other) {
            // Comparing addresses leaves out only the minutia itself; another at the same position
            // counts. A distance of exactly 16 counts too. Three neighbours give weight 35, and
            // the most possible, 75, is the table's last index.
            return &other != &minutia && squaredLength(other.position - minutia.position) <= square(kNeighbourRadius);
        });
        minutia.neighbourWeight = kNeighbourWeights[neighbours];
    }
}

}  // namespace

bool minutiaBetter(const MinutiaRecord& a, const MinutiaRecord& b) {
    return std::tie(b.quality, a.position.y, a.position.x, a.angle) <
           std::tie(a.quality, b.position.y, b.position.x, b.angle);
}

Box boundsOf(const Minutiae& minutiae) {
    Box box(minutiae.empty() ? Point{} : minutiae.front().position);
    for (const MinutiaRecord& minutia : minutiae) box.include(minutia.position);
    return box;
}

void shiftMinutiae(Minutiae& minutiae, Point offset) {
    for (MinutiaRecord& minutia : minutiae) minutia.position += offset;
}

void computeViewGeometry(FingerView& view) {
    view.centroid = computeCentroid(view.minutiae);
    for (MinutiaRecord& minutia : view.minutiae) {
        minutia.direction = unitVectorQ8(minutia.angle);
        // Reads the direction set just above, so the order matters.
        minutia.relative = relativePosition(minutia, view.centroid);
    }
    if (!view.hasNeighbourWeights) computeNeighbourWeights(view.minutiae);
    view.hasNeighbourWeights = true;
}

}  // namespace ksr::m3
