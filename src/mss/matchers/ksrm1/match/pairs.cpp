/*
 * Turns the minutiae of each template into pair records and files them by angle 1, so that
 * candidates can be looked up by angle. The first template is prepared before the second, which
 * takes its length limit and its choice about core distances from the first one's slot. Both load
 * the minutiae, gather records in the unsorted list and end with the counting sort that fills the
 * pairs and their bin starts. Pairs are tested by squared length; an exact length is worked out
 * just for those that pass.
 */
#include "mss/matchers/ksrm1/match/pairs.h"

#include <numeric>

namespace ksr::m1 {
namespace {

// The squared length from which m1Distance gives at least `length`.
int64_t squaredFrom(int64_t length) { return length / 2 * 2 * (length / 2 * 2); }

// A pair as one number that sorts the shortest first and, among equals, the one found last.
struct RankedPair {
    // The complement makes later indices smaller: j 1 and k 2 pack to 0x10002 and are stored as
    // 0xFFFEFFFD. It is taken on 32 bits, so the length in the upper half stays intact.
    static uint64_t pack(int length, int j, int k) {
        return uint64_t{1} * length << 32 | ~static_cast<uint32_t>(j << 16 | k);
    }
    explicit RankedPair(uint64_t rank) : j(static_cast<uint16_t>(~rank >> 16)), k(static_cast<uint16_t>(~rank)) {}

    int j;
    int k;
};

// Visits the pairs j < k with shortest <= length < limit, in order, while `visit` asks for more.
template <class Visit>
void forEachPair(std::span<const Minutia> minutiae, int64_t shortest, int limit, Visit visit) {
    const int64_t lowest = squaredFrom(shortest);
    const int64_t highest = squaredFrom(limit);
    const auto count = static_cast<int>(minutiae.size());
    std::array<int, kMostMinutiae> partners;
    for (int j = 0; j < count; ++j) {
        // Collected without a branch, since which pairs qualify is as good as random.
        int found = 0;
        for (int k = j + 1; k < count; ++k) {
            const int squared = squaredLength(minutiae[k].at - minutiae[j].at);
            // The partner is written for each k but stays only if the count moves on; otherwise
            // the next one overwrites it. The array has kMostMinutiae places, so a slot must not
            // hold more minutiae than that.
            partners[found] = k;
            found += (squared >= lowest) & (squared < highest);
        }
        for (int i = 0; i < found; ++i) {
            if (!visit(j, partners[i])) return;
        }
    }
}

M1PairRecord makePair(std::span<const Minutia> minutiae, int j, int k) {
    const int direction = m1Direction(minutiae[j].at, minutiae[k].at);
    return {.length = m1Distance(minutiae[k].at - minutiae[j].at),
            .line = asOrientation(direction),
            .angle1 = asDirection(direction - minutiae[j].direction),
            .angle2 = asDirection(direction + kHalfTurn - minutiae[k].direction),
            .minutia1 = j,
            .minutia2 = k};
}

// The line keeps its value because an orientation is the same from either end.
M1PairRecord reversed(const M1PairRecord& pair) {
    return {pair.length, pair.line, pair.angle2, pair.angle1, pair.minutia2, pair.minutia1};
}

// A counting sort, which keeps the order within each bin.
void sortIntoBins(Slot& slot) {
    slot.binStart.fill(0);
    // Counting one bin higher makes the running sum give starts. Angles 2, 0, 2 yield starts 0, 1,
    // 1, 3 for bins 0 to 3, and the last entry is the total.
    for (const M1PairRecord& pair : slot.unsorted) ++slot.binStart[pair.angle1 + 1];
    std::partial_sum(slot.binStart.begin(), slot.binStart.end(), slot.binStart.begin());
    auto next = slot.binStart;
    slot.pairs.resize(slot.unsorted.size());
    for (const M1PairRecord& pair : slot.unsorted) slot.pairs[next[pair.angle1]++] = pair;
}

// Only a finger with exactly one core has a place to measure from.
std::optional<Point> m1FindCore(const M1SingularPointList& points) {
    if (std::ranges::count(points, kCore, &SingularPoint::type) != 1) return std::nullopt;
    return std::ranges::find(points, kCore, &SingularPoint::type)->at;
}

void load(const M1FeatureRecord& features, bool measureFromCore, Slot& slot) {
    slot.minutiae = features.minutiae;
    slot.unsorted.clear();
    slot.coreDistances.clear();
    if (const std::optional<Point> core = measureFromCore ? m1FindCore(features.singularPoints) : std::nullopt) {
        for (const Minutia& minutia : slot.minutiae) slot.coreDistances.push_back(m1Distance(minutia.at - *core));
    }
}

}  // namespace

void m1PrepareFirst(const M1FeatureRecord& features, const MatchingParameters& parameters, Slot& slot) {
    load(features, parameters.weighCore, slot);

    std::vector<uint64_t>& ranking = slot.ranking;
    ranking.clear();
    forEachPair(slot.minutiae, parameters.shortestPair, parameters.longestPair, [&](int j, int k) {
        ranking.push_back(RankedPair::pack(m1Distance(slot.minutiae[k].at - slot.minutiae[j].at), j, k));
        return true;
    });
    // Each pair becomes two records, so a budget of 700 keeps the 350 shortest pairs. With fewer
    // pairs than that, all stay in the order found.
    if (const int wanted = parameters.firstBudget / 2; std::ssize(ranking) >= wanted) {
        std::ranges::nth_element(ranking, ranking.begin() + wanted);
        ranking.resize(wanted);
        std::ranges::sort(ranking);
    }

    // With no pairs the limit stays 1, which squares to 0, so the second template then yields no
    // pairs either.
    slot.lengthLimit = 1;
    for (const uint64_t rank : ranking) {
        const RankedPair chosen(rank);
        const M1PairRecord pair = makePair(slot.minutiae, chosen.j, chosen.k);
        slot.unsorted.push_back(pair);
        slot.unsorted.push_back(reversed(pair));
        slot.lengthLimit = std::max(slot.lengthLimit, pair.length + 1);
    }
    sortIntoBins(slot);
}

void m1PrepareSecond(const M1FeatureRecord& features, const MatchingParameters& parameters, const Slot& first,
                     Slot& slot) {
    load(features, !first.coreDistances.empty(), slot);
    // Lengths are rounded down to even, so the added 1 matters for an odd minimum only: 20 and 21
    // both square to 400, but 35 gives 1156 and 36 gives 1296.
    forEachPair(slot.minutiae, int64_t{parameters.shortestPair} + 1, first.lengthLimit, [&](int j, int k) {
        // A full budget keeps the pairs found first, not the shortest.
        if (std::ssize(slot.unsorted) == parameters.secondBudget) return false;
        slot.unsorted.push_back(makePair(slot.minutiae, j, k));
        return true;
    });
    sortIntoBins(slot);
}

}  // namespace ksr::m1
