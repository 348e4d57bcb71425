#include "mss/matchers/ksrqz/match/view_score.h"

#include <numeric>

#include "mss/matchers/ksrqz/match/alignment.h"
#include "mss/matchers/ksrqz/match/pairing_score.h"

namespace ksr::m3 {
namespace {

using HypothesisScores = FixedList<int32_t, 6>;

void scoreHypotheses(const FingerView& from, const FingerView& onto, const MatchParams& params,
                     HypothesisScores& scores) {
    const PairTable pairs(from, onto);
    for (const Peak& peak : pairByRotation(pairs, params.pairing)) {
        scores.append(refineAlignment(from, onto, params.alignment, pairs, peak));
    }
}

}  // namespace

int32_t scoreViewPair(const FingerView& a, const FingerView& b, const MatchParams& params) {
    HypothesisScores scores;
    scoreHypotheses(a, b, params, scores);
    scoreHypotheses(b, a, params, scores);
    if (scores.empty()) return M3_NO_SCORE;

    std::ranges::sort(scores);
    const auto better = std::span(scores).subspan(scores.size() / 2);
    return divideRounded(std::accumulate(better.begin(), better.end(), 0), static_cast<int32_t>(better.size()));
}

}  // namespace ksr::m3
