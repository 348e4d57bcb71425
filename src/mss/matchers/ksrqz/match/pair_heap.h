// Pairs of minutiae with the one that fits worst on top.
//
// The order in which a heap stores equal elements reaches the score, and the standard library leaves that order open.
// This heap fixes it, so that every compiler gives the same score.
#pragma once

#include "mss/matchers/ksrqz/match/pairing.h"

namespace ksr::m3 {

inline constexpr size_t kMostCandidates = 256;

struct ScoredPair {
    MinutiaPair pair;
    uint16_t squaredDistance;
};

using ScoredPairs = FixedList<ScoredPair, kMostCandidates>;

class PairHeap {
public:
    void assign(const ScoredPairs& pairs) {
        pairs_ = pairs;
        for (size_t parent = size() / 2; parent-- > 0;) refill(parent, pairs_[parent]);
    }

    size_t size() const { return pairs_.size(); }
    const ScoredPair& worst() const { return pairs_.front(); }
    const ScoredPairs& stored() const { return pairs_; }

    void pop() {
        const ScoredPair last = pairs_.back();
        pairs_.truncate(size() - 1);
        refill(0, last);
    }

private:
    // The hole at `top` sinks to a leaf, to the right on a tie, and `pair` rises from there.
    void refill(size_t top, ScoredPair pair) {
        size_t hole = top;
        for (size_t child = 2 * hole + 1; child < size(); child = 2 * hole + 1) {
            if (child + 1 < size() && pairs_[child + 1].squaredDistance >= pairs_[child].squaredDistance) ++child;
            pairs_[hole] = pairs_[child];
            hole = child;
        }
        for (; hole > top && pairs_[(hole - 1) / 2].squaredDistance < pair.squaredDistance; hole = (hole - 1) / 2) {
            pairs_[hole] = pairs_[(hole - 1) / 2];
        }
        pairs_[hole] = pair;
    }

    ScoredPairs pairs_;
};

}  // namespace ksr::m3
