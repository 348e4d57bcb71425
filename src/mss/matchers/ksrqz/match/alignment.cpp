/*
 * Turns one peak into a score in three steps that must run in this order: gather candidates and a
 * first transform, refine, score. The candidate list stays fixed after the first step; each round
 * measures all of it against the current transform. The heap of best pairs and the running fit
 * hold the same pairs, so the two are changed together. Pairs still in the heap at the end are
 * scored, even if there are none.
 */
#include "mss/matchers/ksrqz/match/alignment.h"

#include "mss/matchers/ksrqz/match/affine_fit.h"
#include "mss/matchers/ksrqz/match/pair_heap.h"
#include "mss/matchers/ksrqz/match/pairing_score.h"

namespace ksr::m3 {
namespace {

constexpr size_t kFewestForFit = 4;

class Refinement {
public:
    Refinement(const FingerView& a, const FingerView& b, const AlignmentParams& params)
        : a_(a), b_(b), params_(params), reach_(params.candidateRadiusSquared) {}

    // Takes the pairs that voted near the peak as candidates. The nearest give the first translation.
    AffineTransform gatherCandidates(const PairTable& pairs, const Peak& peak) {
        // Works outwards from the peak, so that the nearest rotations get their places before the
        // list is full. A half width of 3 visits the offsets +1, 0, +2, -1, +3, -2.
        for (int i = 0; i < params_.rotationHalfWidth; ++i) {
            scanBin(pairs, wrapAngle(peak.rotation + i + 1), peak.cell);
            scanBin(pairs, wrapAngle(peak.rotation - i), peak.cell);
        }
        const Point sum = wrapTo16Bits(translationSum_);
        const Point translation = translations_ == 0
                                      ? translationOfCell(peak.cell)
                                      : Point{divideRounded(sum.x, translations_), divideRounded(sum.y, translations_)};
        const auto [cosine, sine] = unitVectorQ8(peak.rotation);
        return {cosine, -sine, sine, cosine, translation};
    }

    // Ends, because each round either finds more inliers than any before or drops a pair.
    void refine(std::optional<AffineTransform> transform) {
        while (transform) {
            if (!findsMoreInliers(*transform)) {
                // Leaves at least four pairs for the next fit. It also ends the loop when the
                // first transform has no inliers, since the heap is then empty and has no worst
                // pair to read.
                if (best_.size() <= kFewestForFit) return;
                // The reach never grows: the heap holds only pairs that were within it. A pair
                // dropped earlier can still come back if a later transform brings it within the
                // reach.
                reach_ = best_.worst().squaredDistance;
                dropWorst();
            }
            transform = nextTransform();
        }
    }

    int32_t score() const {
        MinutiaPairs pairs;
        // Read in heap order, worst pair first, so that order decides which pairs are left out
        // once the list is full.
        for (const ScoredPair& scored : best_.stored()) {
            if (!pairs.full()) pairs.append(scored.pair);
        }
        return scorePairs(a_, b_, pairs);
    }

private:
    Point inA(MinutiaPair pair) const { return a_.minutiae[pair.a].position - a_.centroid; }
    Point inB(MinutiaPair pair) const { return b_.minutiae[pair.b].position - b_.centroid; }

    void scanBin(const PairTable& pairs, Angle rotation, Cell peakCell) {
        for (const PairTable::Entry& entry : pairs.bin(rotation)) {
            const int64_t distance = squaredLength(placeOfCell(entry.cell) - placeOfCell(peakCell));
            if (distance > params_.candidateCellRadiusSquared) continue;
            if (candidates_.full()) return;
            candidates_.append(entry.pair);

            if (distance > params_.translationCellRadiusSquared) continue;
            // Uses the rotation of the pair's own bin, not that of the peak.
            translationSum_ += inB(entry.pair) - rotate(inA(entry.pair), unitVectorQ8(rotation));
            ++translations_;
        }
    }

    // If it does, the candidates that the transform brings within reach become the best pairs.
    bool findsMoreInliers(const AffineTransform& transform) {
        ScoredPairs within;
        int inliers = 0;
        for (const MinutiaPair pair : candidates_) {
            const int64_t distance = squaredLength(wrapTo16Bits(transformPoint(transform, inA(pair)) - inB(pair)));
            if (distance > reach_) continue;
            inliers += distance <= params_.inlierRadiusSquared;
            // The cast keeps the value only while candidateRadiusSquared, where the reach starts,
            // is below 65536. The list cannot overflow, as it has the same capacity as the
            // candidates.
            within.append({pair, static_cast<uint16_t>(distance)});
        }
        if (inliers <= mostInliers_) return false;

        mostInliers_ = inliers;
        best_.assign(within);
        fit_ = {};
        for (const ScoredPair& scored : within) fit_.add(inA(scored.pair), inB(scored.pair));
        return true;
    }

    // The first plausible fit of the best pairs, unless they are all inliers by then.
    std::optional<AffineTransform> nextTransform() {
        // The size is tested first because an empty heap has no worst pair. The distances are
        // those from the transform that chose the pairs; they are not measured again after a new
        // fit.
        while (best_.size() >= kFewestForFit && best_.worst().squaredDistance > params_.inlierRadiusSquared) {
            const std::optional<AffineTransform> transform = fit_.solve();
            if (transform && isNearSimilarity(*transform, 8, params_.squaredNorm)) return transform;
            dropWorst();
        }
        return std::nullopt;
    }

    void dropWorst() {
        // Must come before the pop, which puts another pair on top.
        fit_.remove(inA(best_.worst().pair), inB(best_.worst().pair));
        best_.pop();
    }

    const FingerView& a_;
    const FingerView& b_;
    const AlignmentParams& params_;

    FixedList<MinutiaPair, kMostCandidates> candidates_;
    Point translationSum_;
    int32_t translations_ = 0;

    int32_t reach_;  // the squared distance beyond which a candidate is ignored
    int mostInliers_ = 0;
    PairHeap best_;
    AffineFit fit_;  // of the best pairs
};

}  // namespace

int32_t refineAlignment(const FingerView& a, const FingerView& b, const AlignmentParams& params, const PairTable& pairs,
                        const Peak& peak) {
    Refinement refinement(a, b, params);
    refinement.refine(refinement.gatherCandidates(pairs, peak));
    return refinement.score();
}

}  // namespace ksr::m3
