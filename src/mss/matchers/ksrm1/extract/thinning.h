// Wearing the ridges down to lines one pixel wide, without breaking or shortening any.
#pragma once

#include "mss/matchers/ksrm1/image.h"

namespace ksr::m1 {

Image m1Thin(Image binary, int mostPasses);

}  // namespace ksr::m1
