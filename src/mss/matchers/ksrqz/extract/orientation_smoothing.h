// Stage 5: smooths the orientation field, which also carries it across creases and weak blocks.
#pragma once

#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

// Leaves each foreground block with the Q7 unit vector of its ridge normal, at an angle below the half turn, and each
// background block with (0, 0).
void smoothOrientation(const OrientationField& field, const BlockMask& mask);

}  // namespace ksr::m3
