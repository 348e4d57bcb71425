// Stage 9: holds the surroundings of a candidate against models of a minutia at five ridge spacings.
#pragma once

#include "mss/matchers/ksrqz/context.h"
#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

struct Verification {
    bool accepted = false;
    int32_t response = 0;
    bool reversed = false;  // the minutia points the other way than was supposed
    bool positive = false;  // the sign of the winning response, which tells an ending from a fork
};

// Whether the pixel and its four diagonal neighbours are in the image, and none of those is background.
bool isInsideForeground(const WorkingImage& phase, Point position);

// Tests for a minutia at `position` whose ridge normal is `angle` or its opposite.
Verification verifyCandidate(const WorkingImage& phase, Point position, Angle angle, const ExtractionParams& params);

}  // namespace ksr::m3
