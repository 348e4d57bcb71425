// Compares a probe with a template, and says how often an impostor would do as well.
#pragma once

#include "mss/matchers/ksrqz/context.h"
#include "mss/matchers/ksrqz/finger_view.h"
#include "mss/matchers/ksrqz/status.h"

namespace ksr::m3 {

// Tenths of a decade of false-match rate: 0 is no evidence at all, and 30 is one impostor in a thousand.
using ScoreIndex = int32_t;

// False-match rates are given on a scale on which this is 1.
inline constexpr int32_t kAlwaysMatches = 0x7FFFFFFF;
// As a threshold: a rate of 1 in 131,072.
inline constexpr int32_t kDefaultThreshold = -1;

struct Comparison {
    ScoreIndex scoreIndex = 0;
};

// A template of neither one nor four views scores 0.
Comparison m3Compare(const EngineContext& context, const FeatureSet& probe, const Template& stored);

// The false-match rate; 0 from index 97 on.
int32_t m3GetScore(const Comparison& comparison);

// Whether the false-match rate is below the threshold; always so for kAlwaysMatches. kInvalidArgument for a negative
// threshold other than kDefaultThreshold.
Outcome<bool> m3Decide(const Comparison& comparison, int32_t threshold);

// The index of two single views.
ScoreIndex mutualIndex(const FingerView& older, const FingerView& newer, const MatchParams& params);

}  // namespace ksr::m3
