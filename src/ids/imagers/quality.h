// Judges a finished image and the swipe that it came from.
#pragma once

#include "ids/imagers/swipe_image.h"

namespace ksr {

// The KSR_IMAGE_QUALITY_ flags; 0 when nothing is amiss.
uint32_t irQualityCompute(const IrSetup& setup, int rows, const SwipeMeasures& measures);

// Millimetres a second, from the accepted lines that the skin took from one row to the other. Refused lines do not
// count, so it overrates a finger slow enough to repeat lines.
uint16_t irSwipeSpeed(const IrGeometry& geometry, int meanDelay);

}  // namespace ksr
