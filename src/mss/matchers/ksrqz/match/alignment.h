// The second half of a comparison: turns a peak of the vote into an affine transform, and refines it by fitting again
// and again while the pairs that fit worst are dropped.
#pragma once

#include "mss/matchers/ksrqz/match/pairing.h"

namespace ksr::m3 {

// The raw score of the pairs that remain. `pairs` is the table of (a, b) that the peak came from.
int32_t refineAlignment(const FingerView& a, const FingerView& b, const AlignmentParams& params, const PairTable& pairs,
                        const Peak& peak);

}  // namespace ksr::m3
