// Smoothing along the ridges, which closes pores and creases without merging neighbouring ridges.
#pragma once

#include "mss/matchers/ksrm1/image.h"

namespace ksr::m1 {

Image m1DirectionalSmooth(Image image, const Image& orientation);

// Smooths each pixel as many times as `counts` says.
Image m1RepeatDirectionalSmooth(Image image, const Image& orientation, const Image& counts);

}  // namespace ksr::m1
