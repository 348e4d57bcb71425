#include "ids/imagers/quality.h"

#include <cstdlib>

#include "ksr/image.h"

namespace ksr {
namespace {

constexpr int kFewestUsableRows = 75;

uint32_t flagIf(bool condition, uint32_t flags) { return condition ? flags : 0; }

// An unmeasured score counts as -1.
int scoreOf(const SwipeMeasures& swipe) { return static_cast<int8_t>(swipe.score); }

uint32_t judgeLength(int rows, const SwipeMeasures& swipe) {
    if (rows >= 250) return 0;
    return KSR_IMAGE_QUALITY_TOO_SHORT |
           flagIf(scoreOf(swipe) <= 65 && rows <= kFewestUsableRows, KSR_IMAGE_QUALITY_DISCARD) |
           flagIf(rows < kFewestUsableRows || swipe.acceptedLines < 50, KSR_IMAGE_QUALITY_UNUSABLE);
}

uint32_t judgeMargins(int width, const SwipeMeasures& swipe) {
    const auto judge = [&](int margin, uint32_t side) {
        return flagIf(margin >= width / 5, side | KSR_IMAGE_QUALITY_OFF_CENTRE) |
               flagIf(margin >= width / 3, KSR_IMAGE_QUALITY_UNUSABLE);
    };
    return flagIf(swipe.leftMargin + swipe.rightMargin > width * 3 / 4, KSR_IMAGE_QUALITY_NARROW) |
           judge(swipe.leftMargin, KSR_IMAGE_QUALITY_LEFT_MARGIN) |
           judge(swipe.rightMargin, KSR_IMAGE_QUALITY_RIGHT_MARGIN);
}

uint32_t judgeSpeed(int rows, uint32_t lineTime, const SwipeMeasures& swipe) {
    const uint64_t microseconds = uint64_t{swipe.counterSteps} * lineTime;

    const bool stretched = (swipe.meanDelay < 4 && swipe.repeatedRows > rows / 6) ||
                           (swipe.newerHalfMeanDelay < 4 && swipe.repeatedRows > rows / 8) ||
                           (swipe.repeatedRows > rows / 3 + 20 && rows < 300);

    const int thinned = swipe.droppedRows - swipe.delays.stoppedRows;
    const bool belowNominal = swipe.meanDelay > kNominalDelay;
    const bool tooSlow = (swipe.meanDelay > 12 && microseconds > 450'000) ||
                         (thinned > (belowNominal ? rows / 5 : rows * 2 / 3) && microseconds > 1'000'000) ||
                         (belowNominal && microseconds > 1'500'000);
    return flagIf(stretched && microseconds < 125'000, KSR_IMAGE_QUALITY_TOO_FAST) |
           flagIf(tooSlow, KSR_IMAGE_QUALITY_TOO_SLOW);
}

uint32_t judgeStops(const SwipeMeasures& swipe) {
    constexpr int kLandingRows = 50;

    int stoppedRows = 0;
    for (const auto [row, length] : swipe.delays.stops) {
        if (row >= swipe.newestRowUsed && row + length + kLandingRows <= swipe.oldestRowUsed) stoppedRows += length;
    }
    return flagIf(stoppedRows > 30, KSR_IMAGE_QUALITY_STOPPED);
}

uint32_t judgeSkew(const SwipeMeasures& swipe) {
    const int skew = std::abs(swipe.meanShiftTimes16);
    return flagIf(skew > 3 * 16, KSR_IMAGE_QUALITY_SKEWED) | flagIf(skew > 5 * 16, KSR_IMAGE_QUALITY_UNUSABLE);
}

}  // namespace

uint32_t irQualityCompute(const IrSetup& setup, int rows, const SwipeMeasures& measures) {
    const auto width = static_cast<int>(setup.flex().pixelCount());
    if (setup.flex().rowPitch == kCoarseRowPitch && rows >= kFewestUsableRows) rows = rows * 3 / 2;

    const uint32_t flags = flagIf(!setup.baseline.plausible, KSR_IMAGE_QUALITY_NO_BASELINE) |
                           flagIf(measures.trimmedRows > 10, KSR_IMAGE_QUALITY_LATE_START);
    if (rows < 50 || std::min(measures.leftMargin, measures.rightMargin) > width / 3 ||
        measures.delays.segmentCount == 0) {
        return flags | KSR_IMAGE_QUALITY_UNUSABLE | KSR_IMAGE_QUALITY_DISCARD;
    }

    const int lowContrast = setup.has(IrOption::kRowContrast) ? 68 : 28;
    return flags | flagIf(!setup.has(IrOption::kReadyImage), judgeLength(rows, measures)) |
           flagIf(scoreOf(measures) < 41, KSR_IMAGE_QUALITY_POOR_TRACKING) | judgeMargins(width, measures) |
           judgeSpeed(rows, setup.geometry.lineTime, measures) | judgeStops(measures) | judgeSkew(measures) |
           flagIf(measures.centreDeviation <= lowContrast, KSR_IMAGE_QUALITY_LOW_CONTRAST);
}

uint16_t irSwipeSpeed(const IrGeometry& geometry, int meanDelay) {
    const uint64_t microseconds = static_cast<uint64_t>(meanDelay) * geometry.lineTime;
    return static_cast<uint16_t>(geometry.flex->speedNumerator * 1000u / (microseconds + 1));
}

}  // namespace ksr
