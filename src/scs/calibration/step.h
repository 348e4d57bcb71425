// One step of calibration: an entry taken apart, the lines that were captured with it, and how judging them can fail.
#pragma once

#include <functional>

#include "flex/line.h"
#include "scs/calibration/cal_tables.h"
#include "scs/calibration/sweep.h"

namespace ksr {

// What a step leaves in its group's status. They travel as statuses so that they are traced, but no caller sees one.
inline constexpr auto kCalSaturated = PalStatus{1};
inline constexpr auto kCalNoFingerCheck = PalStatus{2};
inline constexpr auto kCalTooFewColumns = PalStatus{3};
inline constexpr auto kCalOutOfLimits = PalStatus{4};
inline constexpr auto kCalEqualSums = PalStatus{7};
inline constexpr auto kCalNoCrossing = PalStatus{8};
inline constexpr auto kCalEvenFirstColumn = PalStatus{9};
inline constexpr auto kCalDetectorUnsettled = PalStatus{10};
inline constexpr auto kCalBadSweep = PalStatus{11};
inline constexpr auto kCalBrokenLines = PalStatus{17};
inline constexpr auto kCalEmptyRange = PalStatus{18};
inline constexpr auto kCalSweepEndedEarly = PalStatus{19};
inline constexpr auto kCalDetectorFailed = PalStatus{22};  // or found a finger
inline constexpr auto kCalVarianceTooHigh = PalStatus{23};
inline constexpr auto kCalNoLineSize = PalStatus{24};
inline constexpr auto kCalUnpairedGainRows = PalStatus{31};
inline constexpr auto kCalPelmoOutOfLimits = PalStatus{31};
inline constexpr auto kCalUnknownRecord = PalStatus{45};

// Counted from 0 behind the line's header, both ends included.
struct CalColumns {
    size_t first;
    size_t last;

    size_t width() const { return last - first + 1; }
};

using CalGainRow = std::array<uint8_t, kCalAmplifierCount>;

struct CalStep {
    CalEntry entry;
    ConfigSetPtr config;  // to capture with
    CalSweep sweep;
    std::vector<CalColumns> ranges;
    std::vector<CalGainRow> gainTable;  // these two are Sorvix's
    uint32_t frameLength = 0;           // lines
    std::vector<uint32_t> cf1Table;     // these two Pelmo's: what each range of columns is driven with
    std::vector<uint32_t> cf2Table;

    CalLimits limits;
    Bytes lines;

    size_t lineSize() const { return entry.config.lineSize; }
    size_t lineCount() const { return lineSize() < kLineHeaderSize ? 0 : lines.size() / lineSize(); }
    ByteView line(size_t index) const { return slice(lines, index * lineSize(), lineSize()); }
    ByteView data(size_t index) const { return line(index).subspan(kLineHeaderSize); }

    uint16_t lineNumber(size_t index) const { return LineHeader::parse(line(index)).counter; }
    // Such a line ends a frame, and has no number.
    bool isMarker(size_t index) const {
        return sameBytes(line(index).first(3), std::array<uint8_t, 3>{kLineMarker, kClosingLineTag, 0});
    }
};

// Judges a step's lines, and writes what it chooses into the results.
using CalEvaluation = std::function<PalStatus(const CalStep&, CalResults&)>;

// A step that waits for its limits and lines. PAL_STATUS_INVALID_PARAMETER for a record of the wrong length; for one
// of an unknown kind the same on Sorvix, and kCalUnknownRecord on Pelmo.
Result<CalStep> scsSorvixCalParseEntry(const CalEntry& entry);
Result<CalStep> scsPelmoCalParseEntry(const CalEntry& entry);

// kCalEmptyRange without columns to measure, kCalBrokenLines when a line of that many pixels lacks some.
PalStatus scsCalCheckRanges(const CalStep& step, size_t pixels);

}  // namespace ksr
