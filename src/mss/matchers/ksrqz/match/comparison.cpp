/*
 * Turns raw view scores into a score index, the index into a false-match rate, and the rate into a
 * decision. A single stored view is calibrated directly; four views are fused as raw scores first
 * and then take a calibration of their own. Enrolment shares the single-view path through
 * mutualIndex(), so its indices are on the same scale as a comparison with a one-view template.
 */
#include "mss/matchers/ksrqz/match/comparison.h"

#include <limits>

#include "mss/matchers/ksrqz/match/view_score.h"

namespace ksr::m3 {
namespace {

// Entry k is kAlwaysMatches / 10^(k / 10), rounded.
constexpr std::array<int32_t, 97> kFmrTable = {
    2147483647, 1705806894, 1354970579, 1076291388, 854928639, 679093956, 539423503, 428479319, 340353221, 270352173,
    214748365,  170580689,  135497058,  107629139,  85492864,  67909396,  53942350,  42847932,  34035322,  27035217,
    21474836,   17058069,   13549706,   10762914,   8549286,   6790940,   5394235,   4284793,   3403532,   2703522,
    2147484,    1705807,    1354971,    1076291,    854929,    679094,    539424,    428479,    340353,    270352,
    214748,     170581,     135497,     107629,     85493,     67909,     53942,     42848,     34035,     27035,
    21475,      17058,      13550,      10763,      8549,      6791,      5394,      4285,      3404,      2704,
    2147,       1706,       1355,       1076,       855,       679,       539,       428,       340,       270,
    215,        171,        135,        108,        85,        68,        54,        43,        34,        27,
    21,         17,         14,         11,         9,         7,         5,         4,         3,         3,
    2,          2,          1,          1,          1,         1,         1};

constexpr int32_t kDefaultFalseMatchRate = 0x4000;  // 1 in 131,072

int32_t falseMatchRate(ScoreIndex index) {
    if (index < 0) return kAlwaysMatches;
    return index < std::ssize(kFmrTable) ? kFmrTable[index] : 0;
}

// Halfway between the mean and the best: one view that overlaps the probe well counts for much, but not for all.
int32_t fuseFourViews(const MatchParams& params, const Template& stored, const FingerView& probe) {
    // Scores of 10, 20, 30 and 100 have a mean of 40 and a best of 100, which gives 70.
    int32_t sum = 0;
    int32_t best = std::numeric_limits<int32_t>::min();
    for (const FingerView& view : stored.views) {
        const int32_t score = scoreViewPair(view, probe, params);
        sum += score;
        best = std::max(best, score);
    }
    return divideRounded(divideRounded<int32_t>(sum, kTemplateViews) + best, 2);
}

// Scale and offset are in Q16. A negative result is raised to 0 before the shift, so the index is
// never negative; 98304, which is 1.5, rounds to 2.
ScoreIndex calibrate(int32_t rawScore, const Calibration& calibration) {
    return roundedShift(std::max(rawScore * calibration.scale + calibration.offset, 0), 16);
}

ScoreIndex fuseViewScores(const MatchParams& params, const Template& stored, const FingerView& probe) {
    switch (stored.views.size()) {
        case 1: return mutualIndex(stored.views.front(), probe, params);
        case kTemplateViews: return calibrate(fuseFourViews(params, stored, probe), params.fourViews);
        default: return 0;
    }
}

}  // namespace

ScoreIndex mutualIndex(const FingerView& older, const FingerView& newer, const MatchParams& params) {
    return calibrate(scoreViewPair(older, newer, params), params.singleView);
}

Comparison m3Compare(const EngineContext& context, const FeatureSet& probe, const Template& stored) {
    return {fuseViewScores(context.params.match, stored, probe.view)};
}

int32_t m3GetScore(const Comparison& comparison) { return falseMatchRate(comparison.scoreIndex); }

Outcome<bool> m3Decide(const Comparison& comparison, int32_t threshold) {
    // Has to come before the test for negative values, since the default is itself -1.
    if (threshold == kDefaultThreshold) threshold = kDefaultFalseMatchRate;
    if (threshold < 0) return Status::kInvalidArgument;
    // The comparison is strict, so index 0, whose rate equals kAlwaysMatches, needs the separate
    // test. A threshold of 0 matches nothing. With the default of 16384, index 51 (17058) fails
    // and index 52 (13550) passes.
    return threshold == kAlwaysMatches || m3GetScore(comparison) < threshold;
}

}  // namespace ksr::m3
