// How well the ridge flow of two aligned fingers agrees. Minutiae can line up by chance; the flow rarely follows.
#pragma once

#include "mss/matchers/ksrm1/match/alignment.h"

namespace ksr::m1 {

struct Agreement {
    int similarity = 0;
    int maximum = 0;  // 0 when the maps share no block that has an orientation
};

Agreement m1MapSimilarity(const Image& first, const Image& second, const Alignment& alignment);

}  // namespace ksr::m1
