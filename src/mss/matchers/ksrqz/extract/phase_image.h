// Stage 6: replaces the image by the phase of its ridges, which no longer depends on pressure or contrast.
#pragma once

#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

// Filters with the quadrature pair G2/H2 of Freeman and Adelson, steered to each block's ridge normal. The result has
// the sixteen levels 0, 16, ... 240 with dark ridges, and kBackground. It lies four rows higher than the input did, and
// its last eight rows are background.
void steerPhaseImage(const WorkingImage& image, const OrientationField& field);

}  // namespace ksr::m3
