// How well an image that was made from a swipe shows the picture that was swiped.
//
// The measure is the normalised cross-correlation of the two, at the shift and the vertical scale of 0.9 to 1.1 that
// fit best: 1 for the same picture, and about 0.2 for another finger.
#pragma once

#include "sim/fingers/picture.h"

namespace ksr::sim {

double fidelity(const Picture& source, const Picture& image);

// The mean over bands of 32 rows, each placed by itself near where the whole image fits: for swipes of changing speed.
double bandFidelity(const Picture& source, const Picture& image);

}  // namespace ksr::sim
