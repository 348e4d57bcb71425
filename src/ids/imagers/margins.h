// Measures how much of the image's width the finger covers, and the contrast in its middle.
#pragma once

#include "ids/imagers/swipe_image.h"

namespace ksr {

// Fills in the margins and the centre deviation. `packed` is for an image that will have two pixels a byte.
void measureCoverage(const SwipeImage& image, bool packed, SwipeMeasures& measures);

}  // namespace ksr
