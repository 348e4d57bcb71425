// The raw score of two views. Nothing is allocated: the work takes about 50 KB of stack.
#pragma once

#include "mss/matchers/ksrqz/context.h"
#include "mss/matchers/ksrqz/finger_view.h"

namespace ksr::m3 {

// Lays each view on the other in up to three ways, and averages the better half of their scores. M3_NO_SCORE when the
// vote has no peak.
int32_t scoreViewPair(const FingerView& a, const FingerView& b, const MatchParams& params);

}  // namespace ksr::m3
