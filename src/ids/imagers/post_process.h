// Turns the assembled rows into the final greys, in place.
#pragma once

#include "ids/imagers/swipe_image.h"

namespace ksr {

// Also measures the margins and the contrast. An image of fewer than 75 rows is left as it is.
void irPostProcess(const IrSetup& setup, SwipeImage& image, SwipeMeasures& measures);

}  // namespace ksr
