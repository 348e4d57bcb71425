#include <algorithm>
#include <cstdlib>

#include "ids/imagers/curve_repair.h"
#include "ids/imagers/setup.h"

namespace ksr {
namespace {

// The mean shift of a stretch longer than `longRun`, where it clearly differs from `expected`.
int reconsider(const Curve& shifts, int expected, int first, int last, int longRun) {
    const int mean = shifts.mean(first, last);
    return last - first > longRun && std::abs(mean - expected) > 2 ? mean : expected;
}

// In a long gap, rows that matched very well keep a believable shift.
void fillGap(const Curve& shifts, int position, int running, const CurveSegment& segment) {
    const int target = reconsider(shifts, segment.firstValue, position, segment.first, 200);
    shifts.ramp(position, running, segment.first, target, [&](int row, int ramp) {
        return shifts.point(row).correlation < 100 || segment.first - position < 50 ||
               std::abs(shifts[row] - ramp) > 10 || std::abs(shifts[row] - shifts[std::max(row - 1, 0)]) > 4;
    });
}

void joinSegments(const Curve& shifts, std::span<const CurveSegment> segments) {
    constexpr int kLiftingRows = 25;

    const int end = shifts.lastRow();
    int position = 0;
    int running = segments.empty() ? shifts.mean(kLiftingRows, end) : segments.front().firstValue;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (isExcursion(segments, i, segments[i].average, running, 4)) continue;
        fillGap(shifts, position, running, segments[i]);
        running = segments[i].lastValue;
        position = segments[i].last;
    }
    shifts.ramp(position, running, end, reconsider(shifts, running, position, end, 400));
}

bool mostlyStraight(std::span<const CurveSegment> segments) {
    int balance = 0;
    for (const CurveSegment& segment : segments) {
        balance += std::abs(segment.average) <= 1 ? segment.length() : -segment.length();
    }
    return balance > 0;
}

ShiftRepair summarise(const Curve& shifts) {
    const int rows = shifts.lastRow();
    const int half = rows / 2;
    int firstSum = 0;
    int secondSum = 0;
    int magnitudeSum = 0;
    for (int row = 0; row < rows; ++row) {
        (row < half ? firstSum : secondSum) += shifts[row];
        magnitudeSum += std::abs(shifts[row]);
    }
    return {(firstSum + secondSum) / rows, (magnitudeSum + half) / rows, firstSum / half, secondSum / (rows - half)};
}

}  // namespace

ShiftRepair repairShifts(std::span<CurvePoint> points) {
    const Curve shifts(points, &CurvePoint::shift);
    shifts.bridge([](const CurvePoint& point) { return !point.reliable() || std::abs(point.shift) > kLargestShift; },
                  0);
    shifts.medianOfFive();
    const auto segments = findSegments(shifts, {.minimumLength = std::clamp((shifts.lastRow() + 1) / 10, 20, 35),
                                                .seedTolerance = 2,
                                                .widestSpread = 3,
                                                .largestStep = 2,
                                                .lastEndRetreat = 4});
    joinSegments(shifts, segments);

    // A swerve in an otherwise straight swipe must not turn the whole image.
    ShiftRepair result = summarise(shifts);
    if (mostlyStraight(segments)) result.mean = std::clamp(result.mean, -1, 1);
    return result;
}

}  // namespace ksr
