#include "scs/calibration/evaluations.h"
#include "scs/calibration/registers.h"

namespace ksr {
namespace {

// What one swept value gave.
struct PelmoCalRow {
    CalSweepPoint point;
    std::vector<int64_t> sums;  // by range of columns
};

// Two pixels share a byte, the high half first. They count as 8-bit levels.
uint8_t pelmoCalPixel(ByteView data, size_t column) {
    return static_cast<uint8_t>((column % 2 == 0 ? data[column / 2] : data[column / 2] << 4) & 0xF0);
}

bool pelmoLinesAreWhole(const CalStep& step) {
    uint16_t previous = 0;
    for (size_t index = 0; index < step.lineCount(); ++index) {
        if (!step.isMarker(index) && step.lineNumber(index) != previous + 1) return false;
        previous = step.lineNumber(index);
    }
    return step.isMarker(step.lineCount() - 1);
}

Result<std::vector<PelmoCalRow>> scsPelmoCalReadLines(const CalStep& step) {
    if (step.lineSize() < kLineHeaderSize) return palFail(kCalNoLineSize);
    PAL_TRY_ASSIGN(const CalSweepPoints points, scsCalSweep(step.sweep));
    const size_t linesPerValue = step.entry.linesPerValue;
    const bool covered = step.lines.size() == uint64_t{points.size()} * linesPerValue * step.lineSize();
    if (step.lines.empty() || !covered || !pelmoLinesAreWhole(step)) return palFail(kCalBrokenLines);
    PAL_TRY(scsCalCheckRanges(step, 2 * step.data(0).size()));

    std::vector<PelmoCalRow> rows;
    for (size_t line = 0; line < step.lineCount(); ++line) {
        if (line % linesPerValue == 0) rows.push_back({points[rows.size()], std::vector<int64_t>(step.ranges.size())});
        const ByteView data = step.data(line);
        for (size_t range = 0; range < step.ranges.size(); ++range) {
            for (size_t column = step.ranges[range].first; column <= step.ranges[range].last; ++column) {
                rows.back().sums[range] += pelmoCalPixel(data, column);
            }
        }
    }
    return rows;
}

// The sum of the first range when all its pixels are at that level.
int64_t pelmoSumAtLevel(const CalStep& step, int64_t level) {
    return level * step.entry.linesPerValue * static_cast<int64_t>(step.ranges.front().width());
}

// The last of equals.
size_t strongestRange(const PelmoCalRow& row) {
    return static_cast<size_t>(row.sums.rend() - std::max_element(row.sums.rbegin(), row.sums.rend())) - 1;
}

// The last of equals. Null when all are further from the target than black is.
const PelmoCalRow* rowClosestTo(const std::vector<PelmoCalRow>& rows, int64_t target) {
    const PelmoCalRow* closest = nullptr;
    int64_t least = target;
    for (const PelmoCalRow& row : rows) {
        if (const int64_t distance = std::abs(std::ranges::max(row.sums) - target); distance <= least) {
            closest = &row;
            least = distance;
        }
    }
    return closest;
}

using CalChoices = std::initializer_list<std::pair<CalValue, uint32_t>>;

PalStatus setIfPlausible(CalResults& results, const CalLimits& limits, CalChoices choices) {
    for (const auto& [value, number] : choices) {
        if (!limits.admit(value, number)) return palFail(kCalPelmoOutOfLimits);
    }
    for (const auto& [value, number] : choices) calResultsSetValue(results, value, number);
    return PAL_STATUS_SUCCESS;
}

}  // namespace

PalStatus scsPelmoCalCommDet(const CalStep& step, CalResults& results) {
    constexpr int64_t kTargetLevel = 120;
    const size_t ranges = step.ranges.size();
    if (step.cf1Table.size() != ranges || step.cf2Table.size() != ranges) return palFail(kCalTooFewColumns);
    PAL_TRY_ASSIGN(const std::vector<PelmoCalRow> rows, scsPelmoCalReadLines(step));
    const PelmoCalRow* const best = rowClosestTo(rows, pelmoSumAtLevel(step, kTargetLevel));
    if (!best) return palFail(kCalPelmoOutOfLimits);

    const size_t range = strongestRange(*best);
    const uint32_t amplifiers = best->point.window >> kPelmoAmplifiers.shift;
    return setIfPlausible(results, step.limits,
                          {{CalValue::Cf1, step.cf1Table[range]},
                           {CalValue::Cf2, step.cf2Table[range]},
                           {CalValue::Lna1bZ0, best->point.value},
                           {CalValue::Lna2bZ0, amplifiers & 0x1F},
                           {CalValue::VgaaZ0, amplifiers >> 5 & 1},
                           {CalValue::VgabZ0, amplifiers >> 6 & 0x1F}});
}

PalStatus scsPelmoCalPgaGain(const CalStep& step, CalResults& results) {
    constexpr int64_t kClippingLevel = 232;
    PAL_TRY_ASSIGN(const std::vector<PelmoCalRow> rows, scsPelmoCalReadLines(step));
    uint32_t unclipped = 0;
    for (const PelmoCalRow& row : rows) {
        if (row.sums.front() >= pelmoSumAtLevel(step, kClippingLevel)) break;
        unclipped = row.point.value;
    }
    const uint32_t gain = (unclipped & ~kPelmoPgaGain.keepMask) >> kPelmoPgaGain.shift;
    return setIfPlausible(results, step.limits, {{CalValue::PgaGainZ0, gain}});
}

}  // namespace ksr
