// Finding the ridge endings and forks of the skeleton.
#pragma once

#include "mss/matchers/ksrm1/features.h"

namespace ksr::m1 {

// A minutia that is not to be kept still counts as a sign of noise around it.
struct Detection : Minutia {
    bool valid = true;
};

// The first 1024 in row order. Those whose lines are too short to show a direction are not valid. The skeleton is left
// as it was.
std::vector<Detection> m1DetectMinutiae(Image& skeleton, const Image& orientation, const Image& mask);

}  // namespace ksr::m1
