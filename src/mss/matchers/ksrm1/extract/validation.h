// Dropping the minutiae that are more likely noise than skin.
#pragma once

#include "mss/matchers/ksrm1/extract/minutiae.h"

namespace ksr::m1 {

struct ValidationTests {
    bool facingPairs;
    bool texture;
};

// Those that are valid, not in a crowd and not at the finger's edge, and pass the tests asked for. `input` is the grey
// picture before any smoothing.
std::vector<Minutia> m1ValidateMinutiae(std::vector<Detection> found, const Image& input, const Image& mask,
                                        ValidationTests tests);

}  // namespace ksr::m1
