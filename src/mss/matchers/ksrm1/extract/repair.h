// Mending the binary picture. Its orientation is clearer than the grey picture's, so smoothing along it once more
// closes breaks that the first smoothing left, and the places that stay unclear are smoothed further still.
#pragma once

#include "mss/matchers/ksrm1/features.h"
#include "mss/matchers/ksrm1/parameters.h"

namespace ksr::m1 {

inline constexpr int kMostExtraPasses = 7;

// Estimates the orientation afresh for each pass.
Image m1IteratedDirectionalSmooth(Image image, int radius, int passes);

// The extra passes that each pixel of the finger earns. Singular points earn none: smoothing would wipe them out.
Image m1SmoothingRepeatCounts(const Image& uncertainty, const Image& mask, const M1SingularPointList& points,
                              const ExtractionParameters& parameters);

}  // namespace ksr::m1
