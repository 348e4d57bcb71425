#include "mss/matchers/ksrqz/match/pairing.h"

#include <numeric>

namespace ksr::m3 {
namespace {

// A vote goes to the four cells around the translation, so that near misses still meet.
constexpr std::array<int, 4> kVotedCells = {0, 1, kGridSide, kGridSide + 1};

Cell cellOfPair(const MinutiaRecord& a, const MinutiaRecord& b) {
    const Point translation = wrapTo16Bits(rotate(wrapTo16Bits(b.relative - a.relative), a.direction));
    const auto column = static_cast<uint32_t>((translation.x >> 3) + kGridSide / 2);
    const auto row = static_cast<uint32_t>((translation.y >> 3) + kGridSide / 2);
    return std::max(column, row) < kGridSide - 1 ? static_cast<Cell>(row * kGridSide + column) : kOutsideGrid;
}

// 7 for two lone minutiae. Only a foreign record could reach more than four bits.
uint16_t weightOfPair(const MinutiaRecord& a, const MinutiaRecord& b) {
    return a.neighbourWeight * b.neighbourWeight / 512 % 16;
}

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
        for (const PairTable::Entry entry : bin) {
            if (entry.cell == kOutsideGrid) continue;
            for (const int offset : kVotedCells) {
                const auto cell = static_cast<Cell>(entry.cell + offset);
                votes_[cell] = static_cast<int16_t>(votes_[cell] + entry.weight);
                if (votes_[cell] > peaks.threshold()) [[unlikely]]
                    peaks.offer({votes_[cell], cell, centre});
            }
        }
    }

    void remove(std::span<const PairTable::Entry> bin) {
        for (const PairTable::Entry entry : bin) {
            if (entry.cell == kOutsideGrid) continue;
            for (const int offset : kVotedCells) {
                votes_[entry.cell + offset] = static_cast<int16_t>(votes_[entry.cell + offset] - entry.weight);
            }
        }
    }

private:
    std::array<int16_t, kGridSide * kGridSide> votes_{};
};

}  // namespace

// A counting sort, which fills each bin from its end.
PairTable::PairTable(const FingerView& a, const FingerView& b) {
    for (const MinutiaRecord& first : a.minutiae) {
        for (const MinutiaRecord& second : b.minutiae) ++starts_[wrapAngle(second.angle - first.angle)];
    }
    std::partial_sum(starts_.begin(), starts_.end(), starts_.begin());

    for (size_t i = 0; i < a.minutiae.size(); ++i) {
        const MinutiaRecord first = a.minutiae[i];
        for (size_t j = 0; j < b.minutiae.size(); ++j) {
            const MinutiaRecord& second = b.minutiae[j];
            const MinutiaPair pair{static_cast<uint8_t>(i), static_cast<uint8_t>(j)};
            entries_[--starts_[wrapAngle(second.angle - first.angle)]] = {pair, cellOfPair(first, second),
                                                                          weightOfPair(first, second)};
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
