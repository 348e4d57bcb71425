// The ridge flow at every pixel, estimated over a window around it. A radius above 30 counts as 30.
#pragma once

#include "mss/matchers/ksrm1/image.h"
#include "mss/matchers/ksrm1/parameters.h"

namespace ksr::m1 {

struct OrientationField {
    Image orientation;  // 0 to 119, or kFlat
    Image uncertainty;
};

// Where neighbouring greys differ by no more than the floor on average, the orientation is wholly uncertain.
OrientationField m1PixelOrientation(const Image& image, int radius, int contrastFloor);

// The orientation alone; squaring the differences favours strong edges.
Image m1PixelOrientationOnly(const Image& image, int radius, bool squared);

// Both, in one pass where the parameters allow it.
OrientationField m1PixelOrientationField(const Image& image, const ExtractionParameters& parameters);

}  // namespace ksr::m1
