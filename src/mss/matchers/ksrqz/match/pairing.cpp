#include "mss/matchers/ksrqz/match/pairing.h"

#include <limits>
#include <numeric>

namespace ksr::m3 {
namespace {

// A vote goes to the four cells around the translation, so that near misses still meet.
constexpr std::array<size_t, 4> kVotedCells = {0, 1, kGridSide, kGridSide + 1};

// The votes of one minutia of A with each of B. Kept field by field in 16 bits, the loop becomes vector code.
class Ballots {
public:
    explicit Ballots(const Minutiae& b) : count_(b.size()) {
        for (size_t j = 0; j < count_; ++j) {
            x_[j] = static_cast<int16_t>(b[j].relative.x);
            y_[j] = static_cast<int16_t>(b[j].relative.y);
            neighbourWeights_[j] = b[j].neighbourWeight;
        }
    }

    void fillFor(const MinutiaRecord& a) {
        const Point relative = a.relative;
        const Point direction = wrapTo16Bits(a.direction);
        const uint16_t neighbourWeight = a.neighbourWeight;
        for (size_t j = 0; j < count_; ++j) {
            const Point translation = wrapTo16Bits(rotate(wrapTo16Bits(Point{x_[j], y_[j]} - relative), direction));
            const auto column = static_cast<uint16_t>((translation.x >> 3) + kGridSide / 2);
            const auto row = static_cast<uint16_t>((translation.y >> 3) + kGridSide / 2);
            const bool inside = std::max(column, row) < kGridSide - 1;
            // 7 for two lone minutiae. Only a foreign record could reach more than four bits.
            const uint16_t weight = static_cast<uint16_t>(neighbourWeight * neighbourWeights_[j]) / 512 % 16;
            cells_[j] = inside ? static_cast<Cell>(row * kGridSide + column) : kOutsideGrid;
            weights_[j] = inside ? weight : 0;
        }
    }

    Cell cell(size_t j) const { return cells_[j]; }
    uint16_t weight(size_t j) const { return weights_[j]; }

private:
    size_t count_;
    std::array<int16_t, kMostMinutiae> x_;
    std::array<int16_t, kMostMinutiae> y_;
    std::array<uint16_t, kMostMinutiae> neighbourWeights_;
    std::array<Cell, kMostMinutiae> cells_;
    std::array<uint16_t, kMostMinutiae> weights_;
};

// The best peaks so far, weakest first.
class PeakList {
public:
    explicit PeakList(int16_t threshold) : threshold_(threshold) {}

    int16_t threshold() const { return threshold_; }

    void offer(const Peak& peak) {
        if (peak.votes <= threshold_) return;
        if (Peak* const known = std::ranges::find(peaks_, peak.cell, &Peak::cell); known != peaks_.end()) {
            if (peak.votes > known->votes) replace(known, peak);
        } else if (peaks_.full()) {
            replace(peaks_.begin(), peak);
            threshold_ = peaks_.front().votes;
        } else {
            insert(peak);
        }
    }

    Peaks strongestFirst() const {
        Peaks peaks = peaks_;
        std::ranges::reverse(peaks);
        return peaks;
    }

private:
    void insert(const Peak& peak) {
        peaks_.insert(std::ranges::upper_bound(peaks_, peak.votes, {}, &Peak::votes), peak);
    }
    void replace(Peak* old, const Peak& peak) {
        peaks_.erase(old);
        insert(peak);
    }

    Peaks peaks_;
    int16_t threshold_;
};

// The votes of the rotations that are in the window.
class VoteGrid {
public:
    void add(std::span<const PairTable::Entry> bin, Angle centre, PeakList& peaks) {
        for (const PairTable::Entry& entry : bin) {
            if (vote(entry.cell, entry.weight) > peaks.threshold()) offerAround(entry.cell, centre, peaks);
        }
    }

    void remove(std::span<const PairTable::Entry> bin) {
        for (const PairTable::Entry& entry : bin) vote(entry.cell, -entry.weight);
    }

private:
    // Gives the highest of the new counts.
    int16_t vote(size_t cell, int weight) {
        int16_t highest = std::numeric_limits<int16_t>::min();
        for (const size_t offset : kVotedCells) {
            int16_t& votes = votes_[cell + offset];
            votes = static_cast<int16_t>(votes + weight);
            highest = std::max(highest, votes);
        }
        return highest;
    }

    [[gnu::noinline]] void offerAround(Cell cell, Angle centre, PeakList& peaks) const {
        for (const size_t offset : kVotedCells)
            peaks.offer({votes_[cell + offset], static_cast<Cell>(cell + offset), centre});
    }

    // With cells for the empty votes from outside, which are cheaper to count than to skip.
    std::array<int16_t, kOutsideGrid + kVotedCells.back() + 1> votes_{};
};

}  // namespace

// A counting sort, which fills each bin from its end.
PairTable::PairTable(const FingerView& a, const FingerView& b) {
    for (const MinutiaRecord& first : a.minutiae) {
        for (const MinutiaRecord& second : b.minutiae) ++starts_[wrapAngle(second.angle - first.angle)];
    }
    std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());

    Ballots ballots(b.minutiae);
    for (size_t i = 0; i < a.minutiae.size(); ++i) {
        ballots.fillFor(a.minutiae[i]);
        const Angle from = a.minutiae[i].angle;
        for (size_t j = 0, count = b.minutiae.size(); j < count; ++j) {
            const Angle rotation = wrapAngle(b.minutiae[j].angle - from);
            entries_[--starts_[rotation]] = {
                {static_cast<uint8_t>(i), static_cast<uint8_t>(j)}, ballots.cell(j), ballots.weight(j)};
        }
    }
}

Peaks pairByRotation(const PairTable& pairs, const PairingParams& params) {
    const int window = params.rotationWindow;
    PeakList peaks(static_cast<int16_t>(params.minimumPeakVotes));
    VoteGrid grid;
    for (int rotation = 0; rotation < window; ++rotation) {
        grid.add(pairs.bin(wrapAngle(rotation)), wrapAngle(window / 2), peaks);
    }
    for (int leaving = 0; leaving < kFullTurn; ++leaving) {
        grid.remove(pairs.bin(wrapAngle(leaving)));
        grid.add(pairs.bin(wrapAngle(leaving + window)), wrapAngle(leaving + window / 2), peaks);
    }
    return peaks.strongestFirst();
}

}  // namespace ksr::m3
