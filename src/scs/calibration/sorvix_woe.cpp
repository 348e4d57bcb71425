#include "pal/settings.h"
#include "scs/calibration/calibration_state.h"
#include "scs/calibration/evaluations.h"
#include "scs/calibration/sorvix_sums.h"

namespace ksr {
namespace {

constexpr DwordSetting kWoeUseFingerCheck{kSensorKey, "woeUseFingerCheck", 1};

// What a detector that calibrates itself reports, in eight bytes. States 1 to 3 say that it is still at work.
struct WoeReport {
    static constexpr size_t kSize = 8;
    static constexpr uint8_t kDone = 0;
    static constexpr uint8_t kFingerPresent = 4;  // higher ones are errors

    uint8_t state;
    uint8_t gain;
    uint8_t threshold;
    size_t line;
};

bool woeLinesAreWhole(const CalStep& step) {
    if (step.lineCount() == 0 || !scsSorvixCalFrameBit(step.line(0)) || step.lineNumber(0) != 1) return false;
    for (size_t index = 1; index < step.lineCount(); ++index) {
        if (index + 1 != (step.isMarker(index) ? step.frameLength : step.lineNumber(index))) return false;
    }
    return true;
}

// The first threshold at which the detector fires. Each has a word of flags.
Result<uint32_t> sweepWoeThreshold(const CalStep& step) {
    constexpr uint32_t kFired = 0x08;
    constexpr uint32_t kSettled = 0x10;

    PAL_TRY_ASSIGN(const CalSweepPoints points, scsCalSweep(step.sweep));
    size_t point = 0;
    for (size_t line = 0; line < step.lineCount(); ++line) {
        for (ByteReader in(step.data(line)); in.remaining() >= sizeof(uint32_t) && point < points.size(); ++point) {
            const uint32_t flags = in.u32();
            if (flags & kFired) return points[point].value;
            if (!(flags & kSettled)) return palFail(kCalDetectorUnsettled);
        }
    }
    return palFail(kCalBadSweep);
}

// The report with which the detector ended, or the last one.
Result<WoeReport> finalWoeReport(const CalStep& step) {
    Result<WoeReport> report = kCalDetectorFailed;
    for (size_t line = 0; line < step.lineCount(); ++line) {
        for (ByteReader in(step.data(line)); in.remaining() >= WoeReport::kSize;) {
            const ByteView bytes = in.bytes(WoeReport::kSize);
            report = WoeReport{bytes[0], bytes[1], bytes[2], line};
            if (report->state == WoeReport::kDone || report->state >= WoeReport::kFingerPresent) return report;
        }
    }
    return report;
}

// The line after the last report begins with the variances of the two rows of pixels.
PalStatus checkNoFinger(const CalStep& step, size_t line) {
    if (line >= step.lineCount()) return palFail(kCalNoFingerCheck);
    const uint32_t variance = std::max(loadU32(step.data(line), 0), loadU32(step.data(line), 4));
    const uint32_t highest = palRegReadDword(kSensorKey, "woeMaxVariance", step.entry.maxVariance);
    return variance <= highest ? PAL_STATUS_SUCCESS : palFail(kCalVarianceTooHigh);
}

PalStatus takeWoeReport(const CalStep& step, CalResults& results) {
    PAL_TRY_ASSIGN(const WoeReport report, finalWoeReport(step));
    calResultsSetValue(results, CalValue::WoeThreshold, report.threshold);
    calResultsSetValue(results, CalValue::WoeGain, report.gain);
    results[CalGroup::Woe]->woeState = report.state;

    const bool settled = report.state == WoeReport::kDone || report.state == WoeReport::kFingerPresent;
    if (settled && kWoeUseFingerCheck.read() != 0) PAL_TRY(checkNoFinger(step, report.line + 1));
    return report.state == WoeReport::kDone ? PAL_STATUS_SUCCESS : palFail(kCalDetectorFailed);
}

}  // namespace

PalStatus scsSorvixCalWoe(const CalStep& step, CalResults& results, uint32_t woeType) {
    if (!woeLinesAreWhole(step)) return palFail(kCalBrokenLines);
    if (woeType == kSelfCalibratingWoeType) {
        PAL_TRY(takeWoeReport(step, results));
    } else {
        PAL_TRY_ASSIGN(const uint32_t threshold, sweepWoeThreshold(step));
        calResultsSetValue(results, CalValue::WoeThreshold, threshold);
    }

    CalValueSet found = results[CalGroup::Woe]->chosen;
    if (woeType != kSelfCalibratingWoeType) found[CalValue::WoeGain] = kUsualWoeGain;
    const bool plausible = step.limits.admit(found, {CalValue::WoeThreshold, CalValue::WoeGain});
    return plausible ? PAL_STATUS_SUCCESS : palFail(kCalOutOfLimits);
}

}  // namespace ksr
