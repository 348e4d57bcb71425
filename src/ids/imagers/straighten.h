// Undoes the finger's sideways drift. What comes from outside the image is white.
#pragma once

#include "ids/imagers/swipe_image.h"

namespace ksr {

// The image is already the right way round.
void straighten(const IrSetup& setup, const SwipeImage& image, const ShiftRepair& shifts);

}  // namespace ksr
