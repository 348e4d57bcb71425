// Removing what thinning makes of pores and smudges: small loops, small triangles and short bridges between ridges.
#pragma once

#include "mss/matchers/ksrm1/image.h"

namespace ksr::m1 {

void m1CleanSkeleton(Image& skeleton, const Image& mask);

}  // namespace ksr::m1
