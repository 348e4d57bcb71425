/*
 * Repairs the delays of a swipe in the caller's points and determines which rows are usable.
 * Unreliable delays are bridged and smoothed, then steady segments are found and the gaps between
 * them ramped over, left as stops, or extended across excursions. The start is sought only after
 * that, because it depends on the repaired delays and the segments; the end relies on correlations
 * and segments. A copy of the delays as measured is kept, since gaps and unsettled rows are judged
 * by it.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "ids/imagers/curve_repair.h"
#include "ids/imagers/gap_verdict.h"
#include "ids/imagers/setup.h"

namespace ksr {
namespace {

// A little beyond the newest row at which the finger was clearly moving.
int searchStart(const Curve& delays, int delayLimit) {
    constexpr int kMargin = 5;

    const Curve correlations = delays.correlations();
    const int end = delays.lastRow();
    const int usual = std::max(correlations.mean(0, end / 2), correlations.mean(end / 2 + 1, end));
    // Follows the better half of the swipe: a usual correlation of 72 gives 67, one of 90 is
    // capped at 75, and a poor one falls back to 58.
    const int threshold = usual > 68 ? std::min(usual - 5, 75) : 58;
    for (int row = kMargin; row + 2 <= end; ++row) {
        const bool holds = std::min(correlations[row + 1], correlations[row + 2]) > threshold + 3;
        if (correlations[row] > threshold && delays[row] < delayLimit && holds) return row + kMargin;
    }
    // This may lie beyond the last row, so both callers limit the result.
    return end + kMargin;
}

// From `from` towards newer rows: a little before the first place where the correlation fails.
int searchEnd(const Curve& correlations, int from) {
    constexpr int kReach = 165;
    constexpr int kMargin = 10;

    if (from < 100) return std::max(from - 9, 0);
    // Three quarters of the mean over the middle half of the rows, plus 2: a mean of 100 gives 77.
    const int threshold = correlations.mean(from / 4, from * 3 / 4) * 24 / 32 + 2;
    const auto weak = [&](int row) { return correlations[row] < threshold; };

    std::optional<int> failure;
    for (int row = from; row > from - kReach && row >= 2; --row) {
        const bool weakAhead = weak(row - 1) || weak(row - 2);
        // A single weak row is no failure; one of the next two newer rows must be weak as well.
        // The first place found is kept even if others follow.
        if (!failure && weak(row) && weakAhead) failure = row;
        // The margin is applied only once three good rows in succession show that the correlation
        // recovers. Without recovery within reach, the failure itself is returned, and without a
        // failure `from`.
        if (failure && !weak(row) && !weakAhead) return *failure > kMargin ? *failure - kMargin : *failure;
    }
    return failure.value_or(from);
}

class DelayRepairer {
public:
    explicit DelayRepairer(std::span<CurvePoint> points)
        : original_(points.begin(), points.end()),
          measured_(original_, &CurvePoint::delay),
          delays_(points, &CurvePoint::delay),
          end_(delays_.lastRow()) {}

    DelayRepair run(bool withStartSearch) {
        // Before the median, so that unreliable values do not enter it.
        delays_.bridge([](const CurvePoint& point) { return !point.reliable(); }, kNominalDelay);
        delays_.medianOfFive();
        // A tenth of the swipe, within limits: 30 rows for an end_ of 300.
        segments_ = findSegments(delays_, {.minimumLength = std::clamp(end_ / 10, 21, 36),
                                           .seedTolerance = 1,
                                           .widestSpread = 6,
                                           .largestStep = 3,
                                           .lastEndRetreat = 9});
        result_.segmentCount = static_cast<int>(segments_.size());
        joinSegments();
        if (withStartSearch) result_.startRow = findStart();
        // After joining, or the ramps could overwrite the discarded rows.
        for (int row = 0; row < result_.startRow; ++row) delays_[row] = kDiscardDelay;
        result_.lastUsableRow = findLastUsableRow();
        return std::move(result_);
    }

private:
    void joinSegments() {
        constexpr int kLiftingRows = 50;

        if (segments_.empty()) return;
        int position = 0;
        // `position` and `running` are the row and delay at which the accepted curve last ended.
        // Starting with the first segment's own value means that this segment cannot be taken for
        // an excursion.
        int running = segments_.front().firstValue;
        for (size_t i = 0; i < segments_.size(); ++i) {
            CurveSegment& segment = segments_[i];
            const GapVerdict verdict = classifyGap(measured_, position, segment.first);
            // The delays within a pause stay as they are. A pause that begins in the newest 50
            // rows is not recorded but treated like other gaps.
            if (verdict == GapVerdict::kPause && position > kLiftingRows) {
                recordStop({segment.first, segment.first - position});
            } else if (verdict != GapVerdict::kTracked && isExcursion(segments_, i, segment.firstValue, running, 5)) {
                // Position and running value stay behind, so the next ramp that is drawn runs
                // across the excursion too.
                continue;
            } else {
                // Must precede the ramp, which ends at the row and value that this may change.
                if (i == 0) settleFirstSegment(segment);
                fillGap(position, running, segment);
            }
            running = segment.lastValue;
            position = segment.last;
        }
        if (segments_.size() > 1) fillTail(position, running);
    }

    void recordStop(FingerStop stop) {
        constexpr size_t kStopsKept = 4;
        // Segments come newest first, so the front is the newest stop. stoppedRows still includes
        // the stops dropped here.
        if (result_.stops.size() == kStopsKept) result_.stops.erase(result_.stops.begin());
        result_.stops.push_back(stop);
        result_.stoppedRows += stop.length;
    }

    // The newest rows of a long, brisk swipe are the least certain.
    void settleFirstSegment(CurveSegment& segment) const {
        if (segment.first <= 30 || segment.length() <= 150 || segment.firstValue >= 10) return;
        // The segment is changed in place, so findStart sees the moved first row as well.
        segment.firstValue = delays_.mean(segment.first + 5, segment.first + 25);
        segment.first += 5;
    }

    // The mean delay of those rows where it clearly differs from `expected`.
    int reconsider(int expected, int first, int last) const {
        const int mean = delays_.mean(first, last);
        return std::abs(mean - expected) > 3 ? mean : expected;
    }

    void fillGap(int position, int running, const CurveSegment& segment) const {
        int target = segment.firstValue;
        // Over a long gap, or between two slow ends, the gap's own mean may be a better target
        // than the segment's first value.
        if (segment.first - position > 200 || std::min(running, target) > 20) {
            target = reconsider(target, position, segment.first);
        }
        // Both end rows are written too. From 6 at row 100 to 11 at row 110, row 104 becomes 8.
        delays_.ramp(position, running, segment.first, target);
    }

    // Rows that look slower than the ramp are left alone: the finger may not have started yet.
    void fillTail(int position, int running) const {
        constexpr int kSlow = 18;

        const int length = end_ - position;
        const int target = length > 400 ? reconsider(running, position, end_) : running;
        if (target >= 30) return;
        delays_.ramp(position, running, end_, target, [&](int row, int ramp) {
            const int delay = delays_[row];
            // In a tail of 40 rows or more with a ramp at 8, a delay of 12 is replaced but one of
            // 14 is kept.
            const bool moving = (delay < kSlow && delay <= ramp + 5) || length < 40;
            return moving && (ramp < kSlow || (!delays_.point(row).reliable() && delay < ramp - 6));
        });
    }

    int findStart() const {
        int start = std::min(searchStart(delays_, 22), end_ - 1);
        if (!segments_.empty()) start = std::max(startNearSegment(start, segments_.front()), 0);
        // The limit is applied again below, because this can move the start past the end.
        if (end_ > 450) start += 10;
        return std::min(start, end_ - 1);
    }

    // Discards the unsettled rows between `start` and the first segment, and moves the start up to it if there are
    // many.
    int startNearSegment(int start, const CurveSegment& segment) const {
        const int first = segment.first;
        int unsettled = 0;
        for (int row = start; row < first; ++row) {
            // Tests the measured delay, as the repaired one may already come from a ramp.
            if (measured_[row] <= 5 || delays_.point(row).correlation >= 75) continue;
            ++unsettled;
            if (start > 30) delays_[row] = kDiscardDelay;
        }

        const int distance = first - start;
        if (distance >= 60) {
            const bool blind = unsettled > 25 && delays_.correlations().mean(start, first - 1) < 40;
            if (distance <= 100 || end_ - first <= 200 || !blind) return start;
            // Only for a blind stretch of more than 100 rows with over 200 rows after it. From a
            // start of 40, a segment at 180 moves it to 155 and one at 300 to 200.
            return first - (distance > 200 ? 100 : 25);
        }
        if (distance >= 45) {
            const bool remarkable = classifyGap(measured_, start, first) != GapVerdict::kUnremarkable;
            return remarkable && unsettled > 10 ? first - 5 : start;
        }
        const bool sound = segment.average < 22 && (segment.length() >= 40 || start < 100);
        // The distance is negative if the start lies inside the segment; a sound segment then
        // draws it back to five rows before its beginning.
        return first > 4 && (unsettled > 6 || distance <= 11) && sound ? first - 5 : start;
    }

    int findLastUsableRow() const {
        const Curve correlations = delays_.correlations();
        if (segments_.empty()) return searchEnd(correlations, end_ - 25);

        const CurveSegment& oldest = segments_.back();
        const bool strayEnd = oldest.length() < 55 && oldest.last > 500;
        // A short segment far out is left out by searching from ten rows before it, otherwise the
        // search begins 25 rows before the end.
        int last = searchEnd(correlations, strayEnd ? oldest.first - 10 : end_ - 25);
        if (last <= 100) return last;

        // A second search from a little further in shows whether the first merely stopped at a
        // local dip.
        const int cautious = searchEnd(correlations, last - 15);
        if (end_ - last > 40) last = extendIntoSegment(last, oldest);
        // The nearer result wins unless the two lie far apart in a swipe of moderate length. With
        // 400 and 220, an end_ of 580 gives 310 and one of 500 gives 400.
        if (last - cautious < 140 || end_ > 600) return cautious;
        return end_ > 550 ? (last + cautious) / 2 : last;
    }

    // A dip in the correlation is not the end of the swipe when motion at a usual speed goes on well beyond it.
    int extendIntoSegment(int last, const CurveSegment& oldest) const {
        if (oldest.average < 5 || oldest.average > 11) return last;
        const int beyond = oldest.last - last;
        if (segments_.size() > 1 && beyond > 100 && beyond - 50 < oldest.length() && oldest.length() > 80) {
            // Gives up the oldest quarter of the segment: if it covers rows 300 to 499 and `last`
            // is 380, the result is 449.
            return oldest.last - oldest.length() / 4;
        }
        return oldest.length() > 250 && end_ - oldest.last <= 10 && beyond > 40 ? oldest.last - 20 : last;
    }

    // Has to be declared before measured_, which is a view of it; likewise delays_ before end_,
    // which is read from it.
    std::vector<CurvePoint> original_;
    Curve measured_;
    Curve delays_;
    int end_;
    std::vector<CurveSegment> segments_;
    DelayRepair result_;
};

}  // namespace

std::span<CurvePoint> repairWindow(std::span<CurvePoint> points) {
    constexpr size_t kLongestWindow = 1024;

    if (points.size() <= kLongestWindow) return points;
    const auto start = static_cast<size_t>(searchStart({points, &CurvePoint::delay}, 17));
    // Limited so that the window stays full: with 1,100 points it begins at row 76 at the latest.
    // It is a view, so repairs reach the caller's points.
    return points.subspan(std::min(start, points.size() - kLongestWindow), kLongestWindow);
}

DelayRepair repairDelays(std::span<CurvePoint> points, bool searchStart) {
    return DelayRepairer(points).run(searchStart);
}

}  // namespace ksr
