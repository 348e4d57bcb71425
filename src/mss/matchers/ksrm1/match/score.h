// One run of a comparison, from two feature records to a score.
#pragma once

#include "mss/matchers/ksrm1/match/alignment.h"

namespace ksr::m1 {

// The work area of comparisons. After a run that scored, it holds the second template's minutiae as aligned and the
// candidates that counted.
struct M1MatchContext {
    Slot first;
    Slot second;
    Candidates candidates;
};

struct Score {
    int score = 0;
    Alignment alignment;
};

// Gives up with a score of 0 as soon as the candidates that are left cannot reach the threshold.
Score m1Score(const M1FeatureRecord& first, const M1FeatureRecord& second, const MatchingParameters& parameters,
              M1MatchContext& context);

// A minutia's index in the first template, and its counterpart's in the second.
using MinutiaMatch = std::pair<int, int>;

// The minutiae that the last run laid onto each other, each match once.
std::vector<MinutiaMatch> matchedMinutiae(const M1MatchContext& context);

}  // namespace ksr::m1
