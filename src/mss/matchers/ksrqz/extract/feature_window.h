// Stage 11: carries minutiae and foreground from working pixels into the feature window.
#pragma once

#include "mss/matchers/ksrqz/extract/resolution.h"
#include "mss/matchers/ksrqz/finger_view.h"

namespace ksr::m3 {

// A view with its minutiae, origin and foreground. The window moves to hold as many minutiae as it can.
FingerView placeInFeatureWindow(const Minutiae& detected, const BlockMask& mask, const NormalisedImage& working);

}  // namespace ksr::m3
