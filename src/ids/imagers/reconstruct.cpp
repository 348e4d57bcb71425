#include "ids/imagers/reconstruct.h"

#include <numeric>

namespace ksr {
namespace {

constexpr int kFewestRows = 50;
constexpr int kShortestDelay = 3;
constexpr int kLongestDelay = 21;

// Spreads drops or copies evenly over the rows, also while the delay changes.
class Cadence {
public:
    // The drops or copies that are due at the next row with that delay.
    int next(int delay) {
        const auto [period, amount] = kBeats[delay - kShortestDelay];
        const bool due = count_ % period == 0 && (count_ - 1) % lastPeriod_ != 0;
        const bool overdue = !due && count_ % lastPeriod_ == 0;
        count_ = overdue ? 1 : count_ + 1;
        lastPeriod_ = period;
        return due || overdue || period == 1 ? amount : 1 - amount;
    }

private:
    // Every `period` rows give `amount`, the others 1 - `amount`.
    struct Beat {
        int period;
        int amount;
    };
    static constexpr Beat kBeats[kLongestDelay - kShortestDelay + 1] = {
        {1, 2}, {1, 1}, {2, 1}, {3, 1}, {7, 1},                  // 3 to 7: copies
        {},                                                      // 8: neither
        {9, 1}, {5, 1}, {4, 1}, {3, 1}, {3, 1},                  // 9 to 13: drops
        {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1}, {2, 1},  // 14 to 20
        {3, 0}};

    int count_ = 1;
    int lastPeriod_ = 256;
};

// A finger that lands, rests and only then moves leaves a few rows and a pause. Returns how many such rows there are.
size_t rowsBeforeEarlyPause(const RowStore& store, uint16_t firstCounter, uint32_t lineTime) {
    // Microseconds.
    constexpr uint32_t kTouchDown = 1'000;
    constexpr uint32_t kLatestPause = 15'000;
    constexpr uint32_t kShortestPause = 25'000;
    constexpr uint32_t kLongestPause = 125'000;

    if (store.size() == 0 || lineTime == 0) return 0;
    const auto counterOf = [&](size_t olderRows) { return store.record(store.size() - 1 - olderRows).counter; };
    if (counterDifference(counterOf(0), firstCounter) > kLatestPause / lineTime) return 0;

    uint16_t previous = counterOf(0);
    for (size_t olderRows = 1; olderRows < store.size(); ++olderRows) {
        const uint16_t counter = counterOf(olderRows);
        const uint32_t sinceStart = counterDifference(counter, counterOf(0));
        if (sinceStart < kTouchDown / lineTime) continue;
        const uint32_t pause = counterDifference(counter, previous);
        if (pause >= kShortestPause / lineTime && pause <= kLongestPause / lineTime) return olderRows;
        if (sinceStart > kLatestPause / lineTime) break;
        previous = counter;
    }
    return 0;
}

std::vector<CurvePoint> curveOf(const RowStore& store, IrDirection direction) {
    std::vector<CurvePoint> points(store.size());
    for (size_t age = 0; age < points.size(); ++age) {
        const MotionEstimate& estimate = store.record(age).motion[static_cast<size_t>(direction)];
        points[age] = {estimate.delay, estimate.shift, estimate.correlation};
    }
    return points;
}

// An image that is long enough does without the rows in which the finger landed.
void cutLanding(std::vector<int>& schedule, int lastUsableRow) {
    constexpr int kLongestCounted = 420;

    const int all = std::min(std::accumulate(schedule.begin(), schedule.end(), 0), kLongestCounted);
    const int usable = std::accumulate(schedule.begin(), schedule.begin() + lastUsableRow, 0);
    if (all > 300 && usable > 225 && all - usable < 190) schedule.resize(static_cast<size_t>(lastUsableRow) + 1);
}

// A stored row that goes into the image.
struct Choice {
    int row;  // within the repaired window
    CurvePoint point;
    uint16_t counter;
    int imageRows;
};

void measure(std::span<const Choice> chosen, int imageRows, int lastRow, SwipeMeasures& measures) {
    constexpr int kLongestSkip = 20;  // stored rows; the time of a longer pause, or of the landing, does not count
    constexpr int kHighestScore = 127;

    const int count = static_cast<int>(chosen.size());
    int delays = 0;
    int newerDelays = 0;
    int shifts = 0;
    int correlations = 0;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const auto& [row, point, counter, copies] = chosen[i];
        delays += point.delay;
        if (i < chosen.size() / 2) newerDelays += point.delay;
        shifts += point.shift;
        correlations += point.correlation;
        if (copies > 1) ++measures.repeatedRows;
        if (i > 0 && row - chosen[i - 1].row < kLongestSkip && lastRow - row > kLongestSkip) {
            measures.counterSteps = counterDifference(chosen.front().counter, counter);
        }
    }
    measures.newestRowUsed = chosen.front().row;
    measures.oldestRowUsed = chosen.back().row;
    measures.meanDelay = (delays + count / 2) / (count + 1);
    measures.newerHalfMeanDelay = (newerDelays + count / 4) / (count / 2 + 1);
    measures.meanShiftTimes16 = shifts * 16 / (imageRows + 1);
    if (count >= kFewestRows) measures.score = static_cast<uint8_t>(std::min(correlations / count, kHighestScore));
}

}  // namespace

std::vector<int> scheduleRows(std::span<const CurvePoint> points) {
    Cadence drops;
    Cadence copies;
    const auto imageRowsAt = [&](int delay) {
        if (delay == 0 || delay > kLongestDelay) return 0;
        if (delay > kNominalDelay) return 1 - drops.next(delay);
        return delay < kNominalDelay && delay >= kShortestDelay ? 1 + copies.next(delay) : 1;
    };

    std::vector<int> schedule;
    for (const CurvePoint& point : points) schedule.push_back(imageRowsAt(point.delay));
    if (!schedule.empty()) schedule.back() = std::max(schedule.back(), 1);
    return schedule;
}

void irReconstruct(const IrSetup& setup, RowStore& store, SwipeImage& image, SwipeMeasures& measures) {
    constexpr size_t kMostRows = 512;

    if (setup.has(IrOption::kTrimStart)) {
        const size_t trimmed = rowsBeforeEarlyPause(store, measures.firstCounter, setup.geometry.lineTime);
        store.dropOldest(trimmed);
        measures.trimmedRows = static_cast<int>(trimmed);
    }
    const auto capacity =
        static_cast<int>(std::min(image.area.size() / (kLineHeaderSize + setup.flex().pixelCount()), kMostRows));
    if (store.size() < kFewestCurveRows || capacity < kFewestRows) return;

    std::vector<CurvePoint> points = curveOf(store, measures.direction);
    const std::span<CurvePoint> window = repairWindow(points);
    const auto ageOf = [&](int row) { return static_cast<size_t>(window.data() - points.data() + row); };
    measures.delays = repairDelays(window, !setup.has(IrOption::kNoStartSearch));
    measures.shifts = repairShifts(window);
    std::vector<int> schedule = scheduleRows(window);
    cutLanding(schedule, measures.delays.lastUsableRow);

    // From the newest row on, so that an overlong swipe loses the joint and keeps the fingertip.
    std::vector<Choice> chosen;
    int imageRows = 0;
    for (size_t i = 0; i < schedule.size() && imageRows < capacity; ++i) {
        const int row = static_cast<int>(i);
        const int count = std::min(schedule[i], capacity - imageRows);
        if (count == 0) {
            ++measures.droppedRows;
        } else {
            chosen.push_back({row, window[i], store.record(ageOf(row)).counter, count});
            imageRows += count;
        }
    }
    measure(chosen, imageRows, static_cast<int>(window.size()) - 1, measures);

    for (auto choice = chosen.rbegin(); choice != chosen.rend(); ++choice) {
        for (int copy = 0; copy < choice->imageRows; ++copy) {
            store.read(ageOf(choice->row), image.row(image.rows()));
            image.origins.push_back({.sensed = copy == 0, .shift = choice->point.shift});
        }
    }
    if (setup.has(IrOption::kEarlyInterpolation)) image.interpolateRows();
}

}  // namespace ksr
