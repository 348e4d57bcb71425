#include "scs/calibration/evaluations.h"
#include "scs/calibration/sorvix_sums.h"

namespace ksr {
namespace {

// By row of the gain table, then by swept value.
using CommDetResponses = std::vector<std::vector<int64_t>>;

struct CommDetChoice {
    size_t row;
    size_t point;
};

constexpr uint32_t kCfStep = 0x100;
constexpr uint32_t kCfHalfStepBit = 0x2;

// The first of equals.
size_t indexOfLargest(const std::vector<int64_t>& numbers) {
    return static_cast<size_t>(std::ranges::max_element(numbers) - numbers.begin());
}

bool isInverted(const CalStep& step, const SorvixCalSums& sums) {
    const size_t block = step.entry.interleave;
    return sums.total(0, {block, 2 * block - 1}) < sums.total(0, {0, block - 1});
}

PalStatus checkCommDet(const CalStep& step) {
    const CalEntry& entry = step.entry;
    const size_t first = step.ranges.front().first;
    for (const size_t column : {first, first + entry.interleave}) {
        if (ByteReader(step.data(0)).skip(column).u8() >= entry.saturation) return palFail(kCalSaturated);
    }
    if (step.gainTable.size() < (entry.interleave > 1 ? 2u : 1u)) return palFail(kCalBadSweep);
    if (!entry.findsKnee && first % 2 == 0) return palFail(kCalEvenFirstColumn);
    if (entry.settingsPerValue == 0 || entry.settingsPerValue > step.ranges.size()) return palFail(kCalTooFewColumns);
    return PAL_STATUS_SUCCESS;
}

// Each pass of the sweep measures the next rows of the gain table, one on each range of columns.
Result<CommDetResponses> commDetResponses(const CalStep& step, const SorvixCalSums& sums, bool inverted) {
    const size_t perPass = sums.points().pass.size();
    CommDetResponses responses(step.gainTable.size());
    for (size_t row = 0; row < responses.size(); ++row) {
        const size_t pass = row / step.entry.settingsPerValue;
        if (pass >= sums.points().passes) return palFail(kCalSweepEndedEarly);
        const CalColumns columns = step.ranges[row % step.entry.settingsPerValue];
        for (size_t point = 0; point < perPass; ++point) {
            const CalInterleavedSums measured = sums.interleaved(pass * perPass + point, columns);
            responses[row].push_back(inverted ? measured.even : measured.odd);
        }
    }
    return responses;
}

// The best row at the swept value where two of three neighbouring rows first agree to peak; else the best of all.
CommDetChoice choosePeak(const CommDetResponses& responses) {
    const auto peakOf = [&](size_t row) { return indexOfLargest(responses[row]); };
    const auto bestRowAt = [&](size_t point) {
        const auto best = std::ranges::max_element(responses, {}, [&](const auto& row) { return row[point]; });
        return CommDetChoice{static_cast<size_t>(best - responses.begin()), point};
    };
    for (size_t row = 2; row < responses.size(); ++row) {
        if (peakOf(row - 2) == peakOf(row - 1) || peakOf(row - 2) == peakOf(row)) return bestRowAt(peakOf(row - 2));
        if (peakOf(row - 1) == peakOf(row)) return bestRowAt(peakOf(row));
    }
    const auto best = std::ranges::max_element(responses, {}, [](const auto& row) { return std::ranges::max(row); });
    return {static_cast<size_t>(best - responses.begin()), indexOfLargest(*best)};
}

// Of responses that rise and then level off, the last before the plateau, which the last two stand for.
Result<size_t> kneeOf(const std::vector<int64_t>& responses) {
    constexpr int64_t kTolerancePercent = 2;
    if (responses.size() < 2) return palFail(kCalBadSweep);
    const int64_t plateau = (responses.back() + responses[responses.size() - 2]) / 2;
    for (size_t index = 0; index < responses.size(); ++index) {
        if ((plateau - responses[index]) * 100 > kTolerancePercent * plateau) continue;
        if (responses[index] < plateau) return index;
        if (index == 0) return palFail(kCalSaturated);
        return index - 1;
    }
    return palFail(kCalNoCrossing);
}

// For the primary row of pixels and the secondary. In a dual sweep the gain table's rows are theirs in turn.
Result<std::array<CommDetChoice, 2>> chooseKnees(const CommDetResponses& responses, bool dual) {
    const size_t stride = dual ? 2 : 1;
    if (responses.size() % stride != 0) return palFail(kCalUnpairedGainRows);

    std::vector<int64_t> peaks;
    for (size_t row = 0; row < responses.size(); row += stride) peaks.push_back(std::ranges::max(responses[row]));
    PAL_TRY_ASSIGN(const size_t knee, kneeOf(peaks));
    const CommDetChoice primary{knee * stride, indexOfLargest(responses[knee * stride])};
    if (!dual) return std::array{primary, primary};

    std::vector<int64_t> beside;
    for (size_t row = 1; row < responses.size(); row += stride) beside.push_back(responses[row][primary.point]);
    PAL_TRY_ASSIGN(const size_t secondKnee, kneeOf(beside));
    return std::array{primary, CommDetChoice{secondKnee * stride + 1, primary.point}};
}

Result<std::array<CommDetChoice, 2>> chooseGainRows(const CalEntry& entry, const CommDetResponses& responses) {
    if (entry.findsKnee) return chooseKnees(responses, entry.dualSweep);
    const CommDetChoice peak = choosePeak(responses);
    return std::array{peak, peak};
}

uint32_t lowerCf(uint32_t cf, uint32_t halfSteps) {
    cf -= halfSteps / 2 * kCfStep;
    if (halfSteps % 2 == 0) return cf;
    return (cf & kCfHalfStepBit) != 0 ? cf & ~kCfHalfStepBit : (cf - kCfStep) | kCfHalfStepBit;
}

// Values that lie too high for the clock are brought down by half its period, which inverts the signal once more.
void setCapacitors(CalResults& results, CalSweepPoint point, uint32_t soClock, bool inverted) {
    constexpr uint32_t kCoreClock = 144;
    const uint32_t period = (kCoreClock - 1) / std::max(soClock, 1u) + 1;  // in steps
    const bool lowered = point.window >= (period + 2) * kCfStep;
    uint32_t cf1 = lowered ? lowerCf(point.value, period) : point.value;
    uint32_t cf2 = lowered ? lowerCf(point.window, period) : point.window;

    calResultsGetGroup(results, CalGroup::CommDet).commDetFlags =
        (inverted ? kCalInvertImage : 0) | (lowered ? kCalCfAdjusted : 0) |
        (cf1 & kCfHalfStepBit ? kCalCf1HalfStep : 0) | (cf2 & kCfHalfStepBit ? kCalCf2HalfStep : 0);
    if (inverted != lowered) std::swap(cf1, cf2);
    calResultsSetValue(results, CalValue::Cf1, cf1);
    calResultsSetValue(results, CalValue::Cf2, cf2);
}

void setGains(CalResults& results, size_t pixelRow, CommDetChoice choice, const CalStep& step, size_t perPass) {
    const size_t pass = choice.row / step.entry.settingsPerValue;
    const size_t slot = choice.row % step.entry.settingsPerValue;
    calResultsGetGroup(results, CalGroup::CommDet).gainTableIndex[pixelRow] =
        static_cast<uint8_t>(pass * perPass + choice.point + slot);
    for (size_t amplifier = 0; amplifier < kCalAmplifierCount; ++amplifier) {
        calResultsSetValue(results, calAmplifier(amplifier, pixelRow), step.gainTable[choice.row][amplifier]);
    }
}

}  // namespace

PalStatus scsSorvixCalCommDet(const CalStep& step, CalResults& results) {
    PAL_TRY_ASSIGN(const SorvixCalSums sums, SorvixCalSums::accumulate(step));
    PAL_TRY(checkCommDet(step));
    const bool inverted = isInverted(step, sums);
    PAL_TRY_ASSIGN(const CommDetResponses responses, commDetResponses(step, sums, inverted));
    PAL_TRY_ASSIGN(const auto choices, chooseGainRows(step.entry, responses));

    setCapacitors(results, sums.points()[choices[0].point], step.entry.config.soClock, inverted);
    for (size_t pixelRow = 0; pixelRow < choices.size(); ++pixelRow) {
        setGains(results, pixelRow, choices[pixelRow], step, sums.points().pass.size());
    }

    using enum CalValue;
    const bool plausible = step.limits.admit(results[CalGroup::CommDet]->chosen,
                                             {Cf1, Cf2, Lna1bZ0, Lna1bZ1, Lna2bZ0, Lna2bZ1, VgabZ0, VgabZ1});
    return plausible ? PAL_STATUS_SUCCESS : palFail(kCalOutOfLimits);
}

}  // namespace ksr
