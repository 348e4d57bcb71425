/*
 * Runs a comparison as a series of filters on one candidate list, then turns what is left into a
 * score. The first slot stays fixed while the second is turned and then shifted in place, so each
 * filter relies on the step before it. Sums are normalised and calibrated in the same way for the
 * early exits and for the final score.
 */
#include "mss/matchers/ksrm1/match/score.h"

#include "mss/matchers/ksrm1/match/map_similarity.h"

namespace ksr::m1 {
namespace {

// Makes sums comparable between fingers with few pairs and fingers with many.
int64_t normalised(int64_t sum, const Slot& first, const MatchingParameters& parameters) {
    // By default the factor is 2 up to 100 records and falls from there: with 700 records, a sum
    // of 350 becomes 350 * 200 / 700 = 100.
    const int64_t records = std::ssize(first.pairs);
    return records > parameters.normaliseAbove ? sum * parameters.normaliseTo / records : 2 * sum;
}

// Scale and offset are in thousandths and 500 rounds to the nearest: a sum of 100 with 929 and
// 2898 gives 96298 / 1000 = 96. A negative offset can make the result negative.
int calibrated(int64_t sum, const MatchingParameters& parameters) {
    return static_cast<int>((sum * parameters.scoreScale + parameters.scoreOffset + 500) / 1000);
}

int64_t byMapAgreement(int64_t sum, const Image& first, const Image& second, const Alignment& alignment) {
    // A missing map leaves the sum as it is, while two maps with nothing to compare reduce it to
    // 0.
    if (sum == 0 || first.empty() || second.empty()) return sum;
    const auto [similarity, maximum] = m1MapSimilarity(first, second, alignment);
    return maximum == 0 ? 0 : sum * similarity / maximum;
}

int64_t byQualityAgreement(int64_t sum, int first, int second) {
    constexpr int kSameBelow = 15;
    const int gap = std::abs(first - second);
    // A gap of 14 costs nothing; a gap of 15 turns 100 into 100 * 240 / 255 = 94.
    return gap < kSameBelow ? sum : sum * (UINT8_MAX - gap) / UINT8_MAX;
}

}  // namespace

Score m1Score(const M1FeatureRecord& first, const M1FeatureRecord& second, const MatchingParameters& parameters,
              M1MatchContext& context) {
    Slot& fixed = context.first;
    Slot& moving = context.second;
    Candidates& candidates = context.candidates;
    const auto outOfReach = [&] {
        return calibrated(normalised(sumOfBest(candidates), fixed, parameters), parameters) < parameters.threshold;
    };

    m1PrepareFirst(first, parameters, fixed);
    m1PrepareSecond(second, parameters, fixed, moving);
    findCandidates(fixed, moving, parameters, candidates);
    if (outOfReach()) return {};

    Alignment alignment{m1EstimateRotation(candidates, fixed, moving, parameters.largestRotation),
                        centreOf(moving.minutiae)};
    rotateSlot(moving, alignment.centre, alignment.rotation);
    // Lines can be compared directly only once the second slot has been turned.
    std::erase_if(candidates, [&](const Candidate& candidate) {
        const int gap = orientationGap(fixed.pairs[candidate.first].line, moving.pairs[candidate.second].line);
        return gap >= parameters.angleTolerance;
    });
    if (outOfReach()) return {0, alignment};

    alignment.shift = m1EstimateTranslation(candidates, fixed, moving, parameters.lengthTolerance);
    shiftSlot(moving, alignment.shift);
    std::erase_if(candidates, [&](const Candidate& candidate) {
        return !m1PairsCoincide(candidate, fixed, moving, parameters.lengthTolerance);
    });

    int64_t sum = parameters.groupCandidates ? sumOfGroups(candidates, fixed, moving) : sumOfBest(candidates);
    sum = normalised(sum, fixed, parameters);
    // The maps come from the records and have not been moved, so the finished alignment has to go
    // with them.
    if (parameters.weighMap) sum = byMapAgreement(sum, first.map, second.map, alignment);
    if (parameters.weighImageQuality) sum = byQualityAgreement(sum, first.quality, second.quality);
    return {std::max(calibrated(sum, parameters), 0), alignment};
}

std::vector<MinutiaMatch> matchedMinutiae(const M1MatchContext& context) {
    std::vector<MinutiaMatch> matches;
    for (const Candidate& candidate : context.candidates) {
        const M1PairRecord& a = context.first.pairs[candidate.first];
        const M1PairRecord& b = context.second.pairs[candidate.second];
        for (const MinutiaMatch& match : {MinutiaMatch{a.minutia1, b.minutia1}, {a.minutia2, b.minutia2}}) {
            // Several candidates can share a match, which is listed once. One minutia may still
            // appear with different counterparts, as in (3, 5) and (3, 8).
            if (matches.size() < kMostMinutiae && std::ranges::find(matches, match) == matches.end())
                matches.push_back(match);
        }
    }
    return matches;
}

}  // namespace ksr::m1
