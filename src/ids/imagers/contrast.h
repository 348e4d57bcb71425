// Evens out pressure and the gain of the sensor's elements, by stretching each row or column to the full range of
// greys.
#pragma once

#include "ids/imagers/swipe_image.h"

namespace ksr {

// `coarse` is for greys that came from four-bit samples.
void normaliseRows(const SwipeImage& image, bool coarse);
void normaliseColumns(const SwipeImage& image, bool coarse);

}  // namespace ksr
