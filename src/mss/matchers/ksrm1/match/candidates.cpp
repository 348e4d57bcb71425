/*
 * Finds pairs of two slots that look alike and adds up their weights. findCandidates searches the
 * second slot's bins around the angle1 of each first pair, and Scales weighs what it meets, where
 * 0 means no candidate. sumOfBest relies on the order in which candidates were found, while
 * sumOfGroups lets Grouper split them into linked groups and sort the larger ones. Both use
 * sumOfRuns, which needs candidates of the same pair side by side.
 */
#include "mss/matchers/ksrm1/match/candidates.h"

namespace ksr::m1 {
namespace {

constexpr size_t kLargestGroup = 255;
constexpr size_t kLargestPlainGroup = 3;

// Scales a weight by how much of a tolerance each of the two minutiae leaves unused.
int scaledByMargins(int weight, int margin1, int margin2, int divisor) {
    // Two negative margins would multiply to a positive weight, so they are caught first. Weight
    // 12 with margins 5 and 4 and divisor 40 gives 240 / 40 = 6.
    if (margin1 < 0 || margin2 < 0) return 0;
    return static_cast<int>(int64_t{weight} * margin1 * margin2 / std::max(divisor, 1));
}

class Scales {
public:
    Scales(const Slot& first, const Slot& second, const MatchingParameters& parameters)
        : first_(first), second_(second), parameters_(parameters) {}

    // For pairs whose angles are within the tolerance.
    int weigh(const M1PairRecord& a, const M1PairRecord& b) const {
        const int lengthGap = std::abs(a.length - b.length);
        if (lengthGap >= parameters_.lengthTolerance) return 0;
        // With both tolerances at 10, perfect is 12. Identical pairs measure 1 and weigh 11, gaps
        // of 3, 4 and 0 measure 5 and weigh 7, and a distance of 13 leaves nothing.
        const int perfect = (parameters_.lengthTolerance + parameters_.angleTolerance) * 3 / 5;
        int weight =
            perfect - m1Distance3(lengthGap, directionGap(a.angle1, b.angle1), directionGap(a.angle2, b.angle2));
        if (weight <= 0) return 0;
        // Once the second slot has core distances, those of the first are read too, so the first
        // must have them as well.
        if (!second_.coreDistances.empty()) weight = byCoreDistance(weight, a, b);
        if (parameters_.weighMinutiaQuality) weight = byQuality(weight, a, b);
        return weight;
    }

private:
    int byCoreDistance(int weight, const M1PairRecord& a, const M1PairRecord& b) const {
        const auto margin = [&](int inFirst, int inSecond) {
            const int gap = std::abs(first_.coreDistances[inFirst] - second_.coreDistances[inSecond]);
            // Gaps up to coreSlack cost nothing: with tolerance 20 and slack 5, a gap of 4 leaves
            // 20 and a gap of 8 leaves 17.
            return parameters_.coreTolerance - std::max(gap - parameters_.coreSlack, 0);
        };
        return scaledByMargins(weight, margin(a.minutia1, b.minutia1), margin(a.minutia2, b.minutia2),
                               parameters_.coreDivisor);
    }

    int byQuality(int weight, const M1PairRecord& a, const M1PairRecord& b) const {
        const int a1 = first_.minutiae[a.minutia1].quality;
        const int a2 = first_.minutiae[a.minutia2].quality;
        const int b1 = second_.minutiae[b.minutia1].quality;
        const int b2 = second_.minutiae[b.minutia2].quality;
        if (std::max({a1, a2, b1, b2}) == kNoQuality) return weight;
        const int tolerance = parameters_.qualityTolerance;
        return scaledByMargins(weight, tolerance - std::abs(a1 - b1), tolerance - std::abs(a2 - b2),
                               parameters_.qualityDivisor);
    }

    const Slot& first_;
    const Slot& second_;
    const MatchingParameters& parameters_;
};

// Adds up the best weight of each run of candidates that share their pair on one side.
int sumOfRuns(const Candidates& candidates, int Candidate::* side) {
    int sum = 0;
    for (auto next = candidates.begin(); next != candidates.end();) {
        int best = 0;
        // Moves next past the whole run. Weights 5 and 9 for one pair and 2 for the next add up to
        // 11; a pair that returned in a later run would count again.
        for (const int pair = (*next).*side; next != candidates.end() && (*next).*side == pair; ++next) {
            best = std::max(best, next->weight);
        }
        sum += best;
    }
    return sum;
}

// Moves candidates that are linked through shared pairs out of a list, one group at a time.
class Grouper {
public:
    Grouper(Candidates candidates, size_t firstPairs, size_t secondPairs)
        : rest_(std::move(candidates)), groupOfFirst_(firstPairs), groupOfSecond_(secondPairs) {}

    bool done() const { return rest_.empty(); }

    // Call only while done() is false, as the maximum needs at least one member. A group of up to
    // three counts just its best candidate.
    int weighNextGroup() {
        growGroup();
        if (members_.size() <= kLargestPlainGroup) return std::ranges::max(members_, {}, &Candidate::weight).weight;

        // The side with fewer pairs limits how many can truly correspond: count the best of each of those.
        const auto side = secondCount_ < firstCount_ ? &Candidate::second : &Candidate::first;
        std::ranges::sort(members_, {}, side);
        return sumOfRuns(members_, side);
    }

private:
    void growGroup() {
        ++group_;
        members_.clear();
        firstCount_ = secondCount_ = 0;
        // Sweeps until one moves nothing, as a later candidate can link an earlier one: of (0, 0),
        // (1, 1) and (0, 1), the second is refused at first and joins in the next sweep, once (0,
        // 1) has brought in second pair 1.
        for (size_t before = 0; before != rest_.size();) {
            before = rest_.size();
            auto kept = rest_.begin();
            for (const Candidate& candidate : rest_) {
                if (!admit(candidate)) *kept++ = candidate;
            }
            rest_.erase(kept, rest_.end());
        }
    }

    bool admit(const Candidate& candidate) {
        const bool newFirst = groupOfFirst_[candidate.first] != group_;
        const bool newSecond = groupOfSecond_[candidate.second] != group_;
        // An empty group takes whatever comes first, so each group shortens rest_ and the loop in
        // sumOfGroups ends. Beyond kLargestGroup, candidates wait for a later group.
        if ((newFirst && newSecond && !members_.empty()) || members_.size() == kLargestGroup) return false;
        groupOfFirst_[candidate.first] = groupOfSecond_[candidate.second] = group_;
        firstCount_ += newFirst;
        secondCount_ += newSecond;
        members_.push_back(candidate);
        return true;
    }

    Candidates rest_;
    Candidates members_;
    // Raised before each group, so a 0 in the two tables means no group yet.
    int group_ = 0;
    std::vector<int> groupOfFirst_;  // the last group that each pair was in
    std::vector<int> groupOfSecond_;
    int firstCount_ = 0;  // distinct pairs in this group
    int secondCount_ = 0;
};

}  // namespace

void findCandidates(const Slot& first, const Slot& second, const MatchingParameters& parameters,
                    Candidates& candidates) {
    candidates.clear();
    // At most a half turn, so that the range below spans no more than 239 bins and meets none
    // twice.
    const int tolerance = std::min(parameters.angleTolerance, kHalfTurn);
    if (tolerance == 0) return;

    const Scales scales(first, second, parameters);
    for (int index = 0; index < std::ssize(first.pairs); ++index) {
        const M1PairRecord& a = first.pairs[index];
        const auto meetBins = [&](int from, int to) {
            for (int other = second.binStart[from], end = second.binStart[to]; other < end; ++other) {
                const M1PairRecord& b = second.pairs[other];
                if (directionGap(a.angle2, b.angle2) >= tolerance) continue;
                if (const int weight = scales.weigh(a, b); weight > 0) candidates.push_back({weight, index, other});
            }
        };
        // For angle1 3 and tolerance 10, from is 234 and to is 253: bins 234 to 239, then 0 to 12.
        // The end index can be kFullTurn, so binStart needs one entry more than there are
        // directions.
        const int from = asDirection(a.angle1 - tolerance + 1);
        const int to = from + 2 * tolerance - 1;
        meetBins(from, std::min(to, kFullTurn));
        if (to > kFullTurn) meetBins(0, to - kFullTurn);
    }
}

int sumOfBest(const Candidates& candidates) { return sumOfRuns(candidates, &Candidate::first); }

int sumOfGroups(const Candidates& candidates, const Slot& first, const Slot& second) {
    // Grouper takes the list by value, so the caller's candidates keep their order.
    Grouper grouper(candidates, first.pairs.size(), second.pairs.size());
    int sum = 0;
    while (!grouper.done()) sum += grouper.weighNextGroup();
    return sum;
}

}  // namespace ksr::m1
