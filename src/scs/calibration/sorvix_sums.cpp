#include "scs/calibration/sorvix_sums.h"

#include <numeric>

namespace ksr {
namespace {

// Each frame counts its lines from 1 and is as long as the entry says. The last one ends with a marker.
bool framesAreWhole(const CalStep& step) {
    uint32_t inFrame = 0;
    for (size_t index = 0; index < step.lineCount(); ++index) {
        if (index > 0 && scsSorvixCalFrameBit(step.line(index)) != scsSorvixCalFrameBit(step.line(index - 1))) {
            if (std::exchange(inFrame, 0) != step.frameLength) return false;
        }
        ++inFrame;
        const bool inPlace =
            step.isMarker(index) ? inFrame == 1 || inFrame == step.frameLength : inFrame == step.lineNumber(index);
        if (!inPlace) return false;
    }
    return step.lineCount() > 0 && step.isMarker(step.lineCount() - 1);
}

}  // namespace

Result<SorvixCalSums> SorvixCalSums::accumulate(const CalStep& step, int shift) {
    SorvixCalSums sums;
    PAL_TRY_ASSIGN(sums.points_, scsCalSweep(step.sweep, shift));
    if (!framesAreWhole(step)) return palFail(kCalBrokenLines);
    const size_t pixels = step.data(0).size();
    PAL_TRY(scsCalCheckRanges(step, pixels));

    const size_t linesPerValue = step.entry.linesPerValue;
    sums.interleave_ = step.entry.interleave;
    if (linesPerValue == 0 || sums.interleave_ == 0 || sums.interleave_ > pixels / 2) return palFail(kCalBadSweep);
    if (step.lineCount() / linesPerValue < sums.points_.size()) return palFail(kCalSweepEndedEarly);

    sums.allColumns_ = {step.ranges.front().first, step.ranges.back().last};
    sums.columns_.assign(sums.points_.size(), std::vector<uint32_t>(pixels));
    for (size_t index = 0; index < sums.points_.size() * linesPerValue; ++index) {
        std::vector<uint32_t>& columns = sums.columns_[index / linesPerValue];
        std::ranges::transform(columns, step.data(index), columns.begin(), std::plus());
    }
    return sums;
}

int64_t SorvixCalSums::total(size_t point, CalColumns columns) const {
    const auto summed = std::span(columns_[point]).subspan(columns.first, columns.width());
    return std::accumulate(summed.begin(), summed.end(), int64_t{0});
}

CalInterleavedSums SorvixCalSums::interleaved(size_t point, CalColumns columns) const {
    const size_t placeInBlock = interleave_ == 4 ? 2 : 0;
    CalInterleavedSums sums;
    bool even = true;
    for (size_t column = columns.first + placeInBlock; column <= columns.last; column += interleave_, even = !even) {
        (even ? sums.even : sums.odd) += columns_[point][column];
    }
    return sums;
}

}  // namespace ksr
