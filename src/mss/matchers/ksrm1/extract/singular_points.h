// Cores and deltas: the places round which the ridge flow turns.
#pragma once

#include "mss/matchers/ksrm1/features.h"

namespace ksr::m1 {

// The half turns that the orientation makes along a closed ring of cells.
int m1PoincareIndex(std::span<const uint8_t> ring);

// The blocks round which a near and a far ring turn the same way, in block coordinates. The first 64 count.
M1SingularPointList m1FindSingularCandidates(const Image& map);

// One point, placed to the pixel, for each patch of touching candidates of one type.
M1SingularPointList m1RefineSingularPoints(const Image& orientation, M1SingularPointList candidates);

// Gives `value` to every pixel so close to a singular point that its orientation says nothing about its quality.
void paintSingularAreas(Image& image, const M1SingularPointList& points, uint8_t value);

}  // namespace ksr::m1
