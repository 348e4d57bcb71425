// Telling the finger from the background. A mask is 1 on the finger and 0 elsewhere.
#pragma once

#include "mss/matchers/ksrm1/features.h"

namespace ksr::m1 {

// The finger is where most pixels have a usable orientation, and around the singular points.
Image m1ForegroundMask(const Image& uncertainty, const M1SingularPointList& points, int radius, int orientedBelow);

// Over the finger; wholly uncertain when there is none.
int meanUncertainty(const Image& uncertainty, const Image& mask);

Image m1DilateMask(const Image& mask, int radius);

// Background that the finger encloses becomes finger.
Image m1FillMaskHoles(const Image& mask);

Image m1WhitenBackground(const Image& image, const Image& mask);

}  // namespace ksr::m1
