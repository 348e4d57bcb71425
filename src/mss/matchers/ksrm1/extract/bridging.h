// Joining ridge endings that face each other across a short gap: a crease or a dry spot, not two minutiae.
#pragma once

#include "mss/matchers/ksrm1/image.h"

namespace ksr::m1 {

void m1BridgeRidgeGaps(Image& skeleton, const Image& mask);

}  // namespace ksr::m1
