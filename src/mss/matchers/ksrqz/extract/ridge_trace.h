// An optional stage: refines a minutia's angle by following the ridge or valley that ends in it.
#pragma once

#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

// The angle as it is when the line cannot be followed for 14 pixels.
Angle refineAngle(const WorkingImage& phase, Point position, Angle angle);

}  // namespace ksr::m3
