/*
 * Finds the turn and the shift that lay a second slot on a first by letting candidates vote with
 * their weights. Rotation comes from differences in minutia direction, translation from
 * differences in position, so the second slot has to be turned by rotateSlot in between. Both
 * results are weighted means around the highest peak, not the peak itself. rotateSlot and
 * shiftSlot change the slot in place, and m1PairsCoincide compares positions as they stand.
 */
#include "mss/matchers/ksrm1/match/alignment.h"

namespace ksr::m1 {
namespace {

constexpr int kPeakReach = 10;  // bins on each side of a peak that help to place it
constexpr int kLargestShift = 1024;

using RotationVotes = std::array<int, kFullTurn>;

// The votes for a shift along one axis.
class ShiftVotes {
public:
    // A vote counts for ten neighbouring shifts at once, which is all the smoothing that they get.
    void add(int shift, int weight) {
        // Shift 0 lands in bin 1024 and raises bins 1020 to 1029. The clamps keep five bins free
        // at either end.
        const int bin = shift + kLargestShift;
        const int from = std::max(bin - kBox / 2 + 1, kBox / 2);
        const int to = std::min(bin + kBox / 2, kBins - kBox / 2 - 1);
        for (int c = from; c <= to; ++c) bins_[c] += weight;
        lowest_ = std::min(lowest_, from);
        highest_ = std::max(highest_, to);
    }

    // The centre of the top third of the highest peak.
    int winner() const {
        if (lowest_ > highest_) return 0;
        // The first of equal bins wins, so a lone vote for shift 0 peaks at 1020. The mean over
        // its ten bins, 1024.5 cut to 1024, brings that back to 0.
        const auto peak = static_cast<int>(std::max_element(&bins_[lowest_], &bins_[highest_ + 1]) - bins_.data());
        int64_t moment = 0;
        int64_t mass = 0;
        for (int c = std::max(peak - kPeakReach, 0); c < std::min(peak + kPeakReach, kBins - 1); ++c) {
            if (bins_[c] <= 2 * bins_[peak] / 3) continue;
            moment += int64_t{c} * bins_[c];
            mass += bins_[c];
        }
        return mass == 0 ? 0 : static_cast<int>(moment / mass) - kLargestShift;
    }

private:
    static constexpr int kBins = 2 * kLargestShift;
    static constexpr int kBox = 10;

    std::array<int, kBins> bins_{};
    int lowest_ = kBins;
    int highest_ = 0;
};

// A candidate's two minutiae in the first template, each with its counterpart in the second.
struct Counterparts {
    Counterparts(const Candidate& candidate, const Slot& first, const Slot& second)
        : a1(first.minutiae[first.pairs[candidate.first].minutia1]),
          a2(first.minutiae[first.pairs[candidate.first].minutia2]),
          b1(second.minutiae[second.pairs[candidate.second].minutia1]),
          b2(second.minutiae[second.pairs[candidate.second].minutia2]) {}

    const Minutia& a1;
    const Minutia& a2;
    const Minutia& b1;
    const Minutia& b2;
};

RotationVotes smoothed(const RotationVotes& votes) {
    constexpr int kReach = 4;
    RotationVotes result;
    int sum = 0;
    for (int r = -kReach; r <= kReach; ++r) sum += votes[asDirection(r)];
    for (int r = 0; r < kFullTurn; ++r) {
        result[r] = sum;
        // The window covers nine rotations: the vote at r + 5 enters as the one at r - 4 leaves,
        // and asDirection closes the circle.
        sum += votes[asDirection(r + kReach + 1)] - votes[asDirection(r - kReach)];
    }
    return result;
}

// The centre of the top half of a peak. Votes too few to trust leave a rotation that is arbitrary, but always the same.
int centreOfPeak(const RotationVotes& votes, int peak) {
    constexpr int kFewestVotes = 20;
    const int half = votes[peak] / 2;
    int64_t moment = 0;
    int64_t mass = 0;
    // Positions run ten above the rotation they stand for, so they are never negative and a peak
    // at the wrap is averaged in one piece: for peak 0, rotation 239 is position 9.
    for (int position = peak; position <= peak + 2 * kPeakReach; ++position) {
        const int height = votes[asDirection(position - kPeakReach)];
        if (height <= half || height <= kFewestVotes) continue;
        moment += int64_t{height - half} * position;
        mass += height - half;
    }
    // Rounds to the nearest step: equal excess at positions 9 and 10 gives 950, then 10, and so
    // rotation 0. Without any mass the result is asDirection(-10), which is 230.
    const int centre = mass == 0 ? 0 : static_cast<int>((100 * moment / mass + 50) / 100);
    return asDirection(centre - kPeakReach);
}

}  // namespace

Point centreOf(std::span<const Minutia> minutiae) {
    // Coordinates are taken to lie between 0 and kFarAway, as low starts at one end and high at
    // the other. An empty span gives 5000, 5000.
    constexpr int kFarAway = 10000;
    Point low{kFarAway, kFarAway};
    Point high;
    for (const Minutia& minutia : minutiae) {
        low = {std::min(low.x, minutia.at.x), std::min(low.y, minutia.at.y)};
        high = {std::max(high.x, minutia.at.x), std::max(high.y, minutia.at.y)};
    }
    return {(low.x + high.x) / 2, (low.y + high.y) / 2};
}

int m1EstimateRotation(const Candidates& candidates, const Slot& first, const Slot& second, int largestRotation) {
    RotationVotes votes{};
    for (const Candidate& candidate : candidates) {
        const auto [a1, a2, b1, b2] = Counterparts(candidate, first, second);
        votes[asDirection(a1.direction - b1.direction)] += candidate.weight;
        votes[asDirection(a2.direction - b2.direction)] += candidate.weight;
    }
    votes = smoothed(votes);

    int peak = 0;
    for (int rotation = 1; rotation < kFullTurn; ++rotation) {
        // With a limit of 30, rotations 1 to 29 and 210 to 239 may win. Rotation 0 is the starting
        // peak and keeps its place on a tie.
        const bool allowed = rotation < largestRotation || rotation >= kFullTurn - largestRotation;
        if (allowed && votes[rotation] > votes[peak]) peak = rotation;
    }
    return centreOfPeak(votes, peak);
}

void rotateSlot(Slot& slot, Point centre, int rotation) {
    const Rotation turn(rotation);
    for (Minutia& minutia : slot.minutiae) {
        minutia.at = turn.about(centre, minutia.at);
        minutia.direction = asDirection(minutia.direction + rotation);
    }
    // angle1, by which binStart is looked up, is left alone, so the bins still hold after the
    // turn.
    for (M1PairRecord& pair : slot.pairs) pair.line = asOrientation(pair.line + rotation);
}

Point m1EstimateTranslation(const Candidates& candidates, const Slot& first, const Slot& second, int tolerance) {
    ShiftVotes across;
    ShiftVotes down;
    for (const Candidate& candidate : candidates) {
        const auto [a1, a2, b1, b2] = Counterparts(candidate, first, second);
        const Point shift1 = a1.at - b1.at;
        const Point shift2 = a2.at - b2.at;
        // A true match moves both minutiae alike, so a candidate whose two shifts differ by the
        // tolerance or more gets no vote.
        if (!withinSquare(shift1 - shift2, tolerance)) continue;
        // Keeps the mean of the two shifts inside the bins of ShiftVotes.
        if (!withinSquare(shift1, kLargestShift) || !withinSquare(shift2, kLargestShift)) continue;
        const auto weight = static_cast<uint8_t>(candidate.weight);
        across.add((shift1.x + shift2.x) / 2, weight);
        down.add((shift1.y + shift2.y) / 2, weight);
    }
    return {across.winner(), down.winner()};
}

void shiftSlot(Slot& slot, Point shift) {
    for (Minutia& minutia : slot.minutiae) minutia.at = minutia.at + shift;
}

bool m1PairsCoincide(const Candidate& candidate, const Slot& first, const Slot& second, int tolerance) {
    const auto [a1, a2, b1, b2] = Counterparts(candidate, first, second);
    return withinSquare(a1.at - b1.at, tolerance) && withinSquare(a2.at - b2.at, tolerance);
}

}  // namespace ksr::m1
