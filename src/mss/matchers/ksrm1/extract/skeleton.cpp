/*
 * Counts the lines that meet at a skeleton pixel, and follows a line by erasing it. With the pixel
 * just left gone, an inner pixel of a line looks like an end, so a walk goes on while the crossing
 * number is 1. The erased path is kept so that it can be repainted.
 */
#include "mss/matchers/ksrm1/extract/skeleton.h"

#include <array>

namespace ksr::m1 {
namespace {

// Upright steps come first: a diagonal one could cut a corner and leave the corner pixel behind.
constexpr Point kStepsByPreference[] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};

constexpr auto kCrossings = [] {
    std::array<uint8_t, UINT8_MAX + 1> table{};
    for (int ring = 0; ring <= UINT8_MAX; ++ring)
        table[ring] = static_cast<uint8_t>(crossingsOf(static_cast<uint8_t>(ring)));
    return table;
}();

}  // namespace

int m1CrossingNumber(const Image& skeleton, Point at) {
    return skeleton[at] == kRidge ? kCrossings[ridgeNeighbours(skeleton, at)] : kOffRidge;
}

void paint(Image& skeleton, std::span<const Point> path, uint8_t value) {
    for (const Point at : path) skeleton[at] = value;
}

Point stepOn(Image& skeleton, Point from) {
    skeleton[from] = kWhite;
    for (const Point step : kStepsByPreference) {
        if (skeleton[from + step] == kRidge) return from + step;
    }
    return from;
}

Walk walkFromEnding(Image& skeleton, Point ending, int mostSteps) {
    Walk walk{.stop = ending};
    walk.erased.reserve(mostSteps);
    // The border test must precede the crossing number, which reads all eight neighbours. A fork
    // stops the walk with two lines left, and a line's last pixel with none, so that pixel is not
    // erased.
    while (walk.steps() < mostSteps && skeleton.contains(walk.stop, 1) &&
           m1CrossingNumber(skeleton, walk.stop) == kLineEnd) {
        walk.erased.push_back(walk.stop);
        walk.stop = stepOn(skeleton, walk.stop);
    }
    return walk;
}

Blinkers::Blinkers(Image& skeleton, Point fork, Point next) : skeleton_(skeleton) {
    const Point step = next - fork;
    if (squaredLength(step) != 1) return;
    const Point sideways{step.y, step.x};
    for (const Point side : {fork + sideways, fork - sideways}) {
        // Records ridge pixels only, so that the destructor does not draw on pixels that were
        // white.
        if (skeleton[side] == kRidge) hidden_.push_back(side);
    }
    paint(skeleton_, hidden_, kWhite);
}

Blinkers::~Blinkers() { paint(skeleton_, hidden_, kRidge); }

}  // namespace ksr::m1
