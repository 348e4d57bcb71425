/*
 * Finds how many lines ago the leading row saw the skin that the trailing row sees now, and the
 * sideways shift at which the two agree. Each line enters a ring with the statistics of its
 * windows; a track for either direction then searches around its last delay and keeps the result
 * in its delay, shift and merit. The merits choose between the directions, and isTracking judges
 * the tracks' recent delays and failures. A record must go through addLine before isTracking reads
 * its motion.
 */
#include "ids/imagers/delay_search.h"

#include <cstdlib>
#include <numeric>
#include <utility>

namespace ksr {
namespace {

constexpr size_t kLinesRemembered = 24;
constexpr int kFirstSearchedDelay = 3;
constexpr int kCrawlingDelay = 22;
// A score is a squared correlation: 39 gives 1521 and passes, 38 gives 1444 and does not.
constexpr int kLeastGoodScore = 1500;

// 0, +1, -1, +2, -2, ...
int outwards(int turn) { return turn % 2 != 0 ? (turn + 1) / 2 : -turn / 2; }

}  // namespace

DelaySearch::DelaySearch(const IrSetup& setup) : setup_(setup), lines_(kLinesRemembered) {}

void DelaySearch::addLine(RowRecord& record, ByteView samples) {
    constexpr uint8_t kAssumedCorrelation = 127;

    ++lineNumber_;
    remember(record.counter, samples);
    const bool bothWays = setup_.direction == IrDirection::kEither;
    if (bothWays && record.gap != 0) allowForLostLines(record.gap);

    for (Track& track : tracks_) {
        MotionEstimate& estimate = record.motion[static_cast<size_t>(track.direction)];
        if (setup_.has(IrOption::kNominalDelays)) {
            estimate = {kNominalDelay, 0, kAssumedCorrelation};
            track.merit += kAssumedCorrelation;
        } else if (record.estimated) {
            // The correlation is squared to bring a ready estimate to the scale of a score.
            take(track, {estimate.delay, estimate.shift, estimate.correlation * estimate.correlation});
        } else if (bothWays || setup_.direction == track.direction) {
            estimate = follow(track);
        }
        // Written after follow, which still needs the delay of four lines ago in this slot.
        track.history[lineNumber_ % 4] = track.delay;
    }

    // Giving up a younger line keeps the oldest ones for longer, so that a crawling finger is not lost.
    if (std::exchange(crawling_, false) && lines_.full()) {
        // At the next push age 23 drops out, but its copy at 22 moves into its place; the line now
        // at 21 is given up. Copying in the other order would put the oldest line in both slots.
        lines_[kCrawlingDelay - 1] = lines_[kCrawlingDelay];
        lines_[kCrawlingDelay] = lines_[kCrawlingDelay + 1];
    }
}

void DelaySearch::remember(uint16_t counter, ByteView samples) {
    Line& line = lines_.pushNewest();
    line.counter = counter;
    storeBytes(line.samples, 0, samples);
    line.auxiliary = WindowStatistics::of(windowAt(samples, setup_.flex().pixelCount()));

    // Starting kLargestShift samples early makes reference[i] the window for shift i -
    // kLargestShift, which is how compare looks it up.
    const ByteView span = samples.subspan(setup_.flex().referenceOffset - kLargestShift);
    line.reference[0] = WindowStatistics::of(windowAt(span, 0));
    for (size_t i = 1; i < line.reference.size(); ++i) {
        line.reference[i] = line.reference[i - 1].slid(span[i - 1], span[i - 1 + kWindowSize]);
    }
}

// While a gap lies between the two rows' views of the same skin, the delay is shorter by the lines that it would have
// given.
void DelaySearch::allowForLostLines(int gap) {
    if (!lines_.full()) return;
    // Counter steps over three lines before the gap, as age 0 is already the line after it. With 6
    // steps and a gap of 8, 3 * 8 / 6 gives 4 lost lines. If the low byte wraps in between, the
    // difference is negative and the gap is ignored.
    const int stepsOfThreeLines = lines_[1].counter % 256 - lines_[4].counter % 256;
    const int lost = stepsOfThreeLines > 0 ? 3 * gap / stepsOfThreeLines : 0;
    if (lost == 0) return;
    for (Track& track : tracks_) {
        const int meanDelay = std::accumulate(track.history.begin(), track.history.end(), 0) / 4;
        track.correction = lost;
        // For 4 lost lines and a mean delay of 12, hold is -5 and release 10: follow first counts
        // hold up to 0, then release down.
        track.hold = std::min(0, lost - meanDelay + 3);
        track.release = lost + 6;
    }
}

MotionEstimate DelaySearch::follow(Track& track) {
    constexpr int kLargestBelievableJump = 4;

    Match match = search(track);
    const auto farFrom = [&](int delay) { return std::abs(match.delay - delay) > kLargestBelievableJump; };
    // Once hold has run out and while release lasts, a delay more than 4 from all four recent ones
    // is replaced by the previous delay; the match keeps its shift and score.
    if (lines_.full() && track.hold == 0 && track.release > 0 && std::ranges::all_of(track.history, farFrom)) {
        match.delay = earlierDelay(track, 1);
    }
    take(track, match);
    if (track.delay >= kCrawlingDelay) crawling_ = true;

    if (track.hold < 0) {
        ++track.hold;
    } else if (track.release > 0) {
        --track.release;
    }
    return {static_cast<uint8_t>(track.delay), static_cast<int8_t>(track.shift),
            static_cast<uint8_t>(dliIntSqrt(static_cast<uint32_t>(match.score)))};
}

// Ridges repeat, so several delays may match. Those far from the last one must match better to win.
DelaySearch::Match DelaySearch::search(Track& track) {
    constexpr int kHighestPenalty = 5000;
    constexpr int kClearScore = 8400;
    const int penaltyPerLine = setup_.has(IrOption::kPackedRows) ? 128 : 160;

    const auto [fastest, slowest] = std::minmax({earlierDelay(track, 1), earlierDelay(track, 2)});
    const int oldest = static_cast<int>(lines_.size()) - 1;
    const bool mayStart = track.delay >= kCrawlingDelay && fastest > 17;
    const bool mayStop = track.delay <= kFirstSearchedDelay && slowest <= 5;
    // The usual window runs from 8 below to 7 above the last delay, so from 4 to 19 for 12. After
    // long delays it reaches down to 3, as the finger may speed up at once; after short ones it
    // reaches up to the oldest line.
    const int lower = mayStart ? kFirstSearchedDelay : std::max(track.delay - 8, kFirstSearchedDelay);
    // The limit at the oldest line keeps compare inside the ring. While the ring holds too few
    // lines no delay is tried, and best stays at score 0, which take counts as a bad line.
    const int upper = mayStop ? oldest : std::min(track.delay + 7, oldest);

    // Serves one search only: a delay of 12 with 4 lines lost starts at 8, while the window still
    // lies around 12.
    const int correction = std::exchange(track.correction, 0);
    int start = correction < track.delay ? track.delay - correction : track.delay;
    if (start == 0) start = kNominalDelay;

    Match best;
    for (int turn = 0; turn <= 2 * std::max(upper - start, start - lower); ++turn) {
        const int delay = start + outwards(turn);
        if (delay < lower || delay > upper) continue;
        const Match match = matchAt(track, delay);
        if (delay == kCrawlingDelay && match.score >= kClearScore) crawling_ = true;

        // At 160 per line, a delay 10 lines from the start must win by more than 1600 plus its
        // shift. On a tie the candidate tried earlier stays.
        const int penalty = std::min(penaltyPerLine * std::abs(delay - start), kHighestPenalty) + std::abs(match.shift);
        if (turn == 0 || match.score > best.score + penalty) best = match;
        if (best.score > kPerfectCorrelation) break;
    }
    return best;
}

DelaySearch::Match DelaySearch::matchAt(const Track& track, int delay) const {
    constexpr int kReach = 3;
    constexpr int kPenaltyPerPixel = 64;

    Match best{delay};
    WindowPair bestPair;
    for (int turn = 0; turn <= 2 * kReach && best.score <= kPerfectCorrelation; ++turn) {
        const int shift = std::clamp(track.shift, -kLargestShift, kLargestShift) + outwards(turn);
        if (std::abs(shift) > kLargestShift) continue;
        const WindowPair pair = compare(track.direction, 0, delay, shift);
        const int score = pair.correlation();
        if (turn == 0 || score > best.score + kPenaltyPerPixel * std::abs(shift - best.shift)) {
            best = {delay, shift, score};
            bestPair = pair;
        }
    }
    // A true match also holds one line earlier.
    if (best.score != 0 && delay + 1 < static_cast<int>(lines_.size())) {
        // The sums of both lines are pooled before correlating, at the shift already found. The
        // oldest delay has no earlier line to compare, so its single score stands.
        best.score = (bestPair + compare(track.direction, 1, delay, best.shift)).correlation();
    }
    return best;
}

// The trailing row in the line of that age against the leading row `delay` lines before it.
WindowPair DelaySearch::compare(IrDirection direction, int age, int delay, int shift) const {
    const bool mainFirst = direction == IrDirection::kMainRowFirst;
    const Line& auxiliary = lines_[static_cast<size_t>(mainFirst ? age : age + delay)];
    const Line& main = lines_[static_cast<size_t>(mainFirst ? age + delay : age)];
    return {auxiliary.auxiliary, main.reference[static_cast<size_t>(kLargestShift + shift)],
            dotProduct(windowAt(auxiliary.samples, setup_.flex().pixelCount()),
                       windowAt(main.samples, static_cast<size_t>(setup_.flex().referenceOffset + shift)))};
}

void DelaySearch::take(Track& track, const Match& match) const {
    if (match.score >= kLeastGoodScore) {
        track.delay = match.delay;
        track.shift = match.shift;
        track.lastGoodLine = lineNumber_;
    } else {
        track.lastBadLine = lineNumber_;
    }
    // Very long delays are what the wrong direction tends to find, so they count for less.
    track.merit += match.score / 256;
    // A score of 8192 adds 32 to the merit; a delay of 20 takes 16 back, and one of 22 or more
    // takes all 32.
    if (track.delay > 18) track.merit -= match.score / 512;
    if (track.delay >= kCrawlingDelay) track.merit -= match.score / 512;
}

int DelaySearch::earlierDelay(const Track& track, int linesAgo) const {
    return track.history[(lineNumber_ + 4 - linesAgo) % 4];
}

bool DelaySearch::isTracking(const RowRecord& latest) const {
    constexpr int kSettlingLines = 100;
    constexpr int kMostBadLines = 9;
    constexpr int kSteepestFall = 7;
    constexpr int kLeastCorrelation = 10;

    const auto inRange = [&](const Track& track) {
        return track.delay >= 2 && track.delay <= 19 &&
               (lineNumber_ <= kSettlingLines || track.lastBadLine - track.lastGoodLine <= kMostBadLines);
    };
    const auto steady = [&](const Track& track) {
        const auto plunges = [](int from, int to) { return from - to > kSteepestFall; };
        return std::ranges::adjacent_find(track.history, plunges) == track.history.end() &&
               latest.motion[static_cast<size_t>(track.direction)].correlation >= kLeastCorrelation;
    };
    return std::ranges::any_of(tracks_, inRange) && std::ranges::any_of(tracks_, steady);
}

IrDirection DelaySearch::direction() const {
    if (setup_.direction != IrDirection::kEither) return setup_.direction;
    return tracks_[1].merit >= tracks_[0].merit ? IrDirection::kAuxiliaryRowFirst : IrDirection::kMainRowFirst;
}

}  // namespace ksr
