// The first step of a comparison: describing each template by pairs of its minutiae. A pair's length and its two
// angles do not change when the finger is moved or turned.
#pragma once

#include <array>

#include "mss/matchers/ksrm1/features.h"
#include "mss/matchers/ksrm1/parameters.h"

namespace ksr::m1 {

struct M1PairRecord {
    int length;
    int line;    // the orientation of the line between the two
    int angle1;  // from each minutia's direction to the direction in which the other lies
    int angle2;
    int minutia1;
    int minutia2;
};

// One template in a comparison. Its lists keep their room from one comparison to the next.
struct Slot {
    std::vector<Minutia> minutiae;
    std::vector<M1PairRecord> pairs;          // in order of angle 1
    std::array<int, kFullTurn + 1> binStart;  // for each angle 1, the first pair that has at least that
    int lengthLimit = 0;                      // of the first template: above its longest pair
    std::vector<int> coreDistances;           // of each minutia; empty unless they are to be weighed

    std::vector<M1PairRecord> unsorted;
    std::vector<uint64_t> ranking;
};

// The first template gives its shortest pairs, each both ways round.
void m1PrepareFirst(const M1FeatureRecord& features, const MatchingParameters& parameters, Slot& slot);

// The second gives, one way round, the pairs that are no longer than those.
void m1PrepareSecond(const M1FeatureRecord& features, const MatchingParameters& parameters, const Slot& first,
                     Slot& slot);

}  // namespace ksr::m1
