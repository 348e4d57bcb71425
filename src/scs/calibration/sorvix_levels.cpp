#include "scs/calibration/evaluations.h"
#include "scs/calibration/registers.h"
#include "scs/calibration/sorvix_sums.h"

namespace ksr {
namespace {

// Chooses the swept value with the most merit, the first of equals.
template <class Merit>
PalStatus chooseByMerit(const CalStep& step, const SorvixCalSums& sums, CalResults& results, CalValue value,
                        Merit&& merit) {
    size_t best = 0;
    for (size_t point = 1; point < sums.points().size(); ++point) {
        if (merit(point) > merit(best)) best = point;
    }
    calResultsSetValue(results, value, sums.points()[best].value);
    return step.limits.admit(value, sums.points()[best].value) ? PAL_STATUS_SUCCESS : palFail(kCalOutOfLimits);
}

// The highest gain is taken to clip. This is the one before the first that comes within ten levels of it.
Result<uint32_t> gainBeforeClipping(const CalStep& step, const SorvixCalSums& sums, CalColumns columns) {
    constexpr int64_t kClippingLevels = 10;
    if (columns.width() < 2) return palFail(kCalTooFewColumns);
    const CalInterleavedSums clipped = sums.interleaved(sums.points().size() - 1, columns);
    if (clipped.even == clipped.odd) return palFail(kCalEqualSums);

    const int64_t margin = kClippingLevels * step.entry.linesPerValue * static_cast<int64_t>(columns.width() / 2);
    const int64_t direction = clipped.even > clipped.odd ? 1 : -1;
    size_t first = 0;
    while ((clipped.even - sums.interleaved(first, columns).even) * direction > margin) ++first;
    return sums.points()[first == 0 ? 0 : first - 1].value;
}

}  // namespace

PalStatus scsSorvixCalPgaOffset(const CalStep& step, CalResults& results) {
    constexpr int64_t kMidGrey = 127;
    PAL_TRY_ASSIGN(const SorvixCalSums sums, SorvixCalSums::accumulate(step));
    const CalColumns columns = sums.allColumns();
    const int64_t target = kMidGrey * static_cast<int64_t>(columns.width()) * step.entry.linesPerValue;
    return chooseByMerit(step, sums, results, CalValue::PgaOffset,
                         [&](size_t point) { return -std::abs(sums.total(point, columns) - target); });
}

PalStatus scsSorvixCalAdc(const CalStep& step, CalResults& results) {
    PAL_TRY_ASSIGN(const SorvixCalSums sums, SorvixCalSums::accumulate(step, kSorvixAdcDelay.shift));
    return chooseByMerit(step, sums, results, CalValue::AdcDelay, [&](size_t point) {
        const CalInterleavedSums measured = sums.interleaved(point, sums.allColumns());
        return std::max(measured.even, measured.odd);
    });
}

PalStatus scsSorvixCalPgaGain(const CalStep& step, CalResults& results) {
    PAL_TRY_ASSIGN(const SorvixCalSums sums, SorvixCalSums::accumulate(step));
    const uint32_t highest = sums.points().pass.back().value;

    std::vector<uint32_t> gains;
    for (const CalColumns& columns : step.ranges) {
        PAL_TRY_ASSIGN(const uint32_t gain, gainBeforeClipping(step, sums, columns));
        const uint32_t margin = step.entry.gainMargins[step.entry.dualSweep && !gains.empty() ? 1 : 0];
        gains.push_back(step.entry.findsKnee ? std::min(gain + margin, highest) : gain);
    }
    calResultsSetValue(results, CalValue::PgaGainZ0, gains[0]);
    calResultsSetValue(results, CalValue::PgaGainZ1, gains[gains.size() > 1 ? 1 : 0]);

    // An unusual gain still serves better than the default.
    if (!step.limits.admit(results[CalGroup::PgaGain]->chosen, {CalValue::PgaGainZ0, CalValue::PgaGainZ1})) {
        palTrace(PAL_TRACE_LEVEL_WARNING);
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
