// Single stages, on cases that a simulated swipe does not reach.
#include <gmock/gmock.h>

#include <numeric>

#include "ids/imagers/contrast.h"
#include "ids/imagers/quality.h"
#include "ids/imagers/reconstruct.h"
#include "tests/imager/fixtures.h"

namespace ksr::test {
namespace {

using testing::Each;
using testing::ElementsAre;

std::vector<CurvePoint> steady(size_t rows, int delay, int shift = 0) { return {rows, {delay, shift, 120}}; }

IrSetup setupOf(uint32_t flexId, uint32_t config = IrConfig::kDefaultWord) {
    return {IrConfig(config), {irFlexParamsFind(flexId), 333}, {.plausible = true}};
}

TEST(Correlation, IgnoresGainAndOffsetButNotSign) {
    Bytes wave(64), fainter(64), opposite(64);
    for (size_t i = 0; i < 64; ++i) {
        wave[i] = static_cast<uint8_t>(i * 28 % 250);
        fainter[i] = wave[i] / 2 + 50;
        opposite[i] = 255 - wave[i];
    }
    const auto correlation = [](const Bytes& a, const Bytes& b) {
        return WindowPair::of(windowAt(a, 0), windowAt(b, 0)).correlation();
    };
    EXPECT_EQ(correlation(wave, fainter), 16384);
    EXPECT_EQ(correlation(wave, opposite), 0);
    EXPECT_EQ(correlation(wave, Bytes(64, 9)), 0);
    EXPECT_EQ(correlation(Bytes(64, 255), Bytes(64, 9)), 65535);
    EXPECT_THAT((std::array{dliIntSqrt(16383), dliIntSqrt(16384), dliIntSqrt(~0u)}), ElementsAre(127, 128, 65535));
}

TEST(Schedule, GivesEightImageRowsForEachDelaysWorthOfLines) {
    EXPECT_THAT(scheduleRows(steady(9, 3)), Each(3));
    EXPECT_THAT(scheduleRows(steady(9, 4)), Each(2));
    EXPECT_THAT(scheduleRows(steady(9, 8)), Each(1));
    EXPECT_THAT(scheduleRows(steady(5, 16)), ElementsAre(1, 0, 1, 0, 1));
    EXPECT_THAT(scheduleRows(steady(3, 22)), ElementsAre(0, 0, 1));  // the oldest always stays
    for (int delay = 5; delay <= 17; ++delay) {
        const std::vector<int> schedule = scheduleRows(steady(static_cast<size_t>(delay) * 100, delay));
        EXPECT_NEAR(std::accumulate(schedule.begin(), schedule.end(), 0), 800, 101) << delay;
    }
}

TEST(DelayRepair, BridgesUnreliableRowsAndRemovesSpikes) {
    std::vector<CurvePoint> curve = steady(400, 6);
    std::fill(curve.begin() + 200, curve.begin() + 203, CurvePoint{20, 0, 39});
    std::fill(curve.begin() + 203, curve.end(), CurvePoint{10, 0, 120});
    curve[100].delay = 19;

    const DelayRepair repair = repairDelays(curve, true);
    EXPECT_EQ(repair.segmentCount, 1);
    EXPECT_TRUE(repair.stops.empty());
    EXPECT_EQ(curve[100].delay, 6);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(curve[199 + i].delay, 6 + static_cast<int>(i));
    EXPECT_EQ(repair.startRow, 10);
    EXPECT_EQ(curve[9].delay, kDiscardDelay);
}

TEST(DelayRepair, RecordsAPauseAndItIsFlagged) {
    std::vector<CurvePoint> curve = steady(500, 8);
    for (size_t i = 0; i < 120; ++i) curve[200 + i] = {i % 2 != 0 ? 23 : 3, 0, 20};

    SwipeMeasures swipe{
        .delays = repairDelays(curve, true), .oldestRowUsed = 499, .meanDelay = 8, .score = 100, .centreDeviation = 90};
    EXPECT_EQ(swipe.delays.segmentCount, 2);
    EXPECT_NEAR(swipe.delays.stoppedRows, 120, 12);
    EXPECT_EQ(irQualityCompute(setupOf(58), 380, swipe), 0x1u);
}

TEST(ShiftRepair, ASwerveDoesNotCountAsASkew) {
    std::vector<CurvePoint> curve = steady(400, 8, -3);
    EXPECT_EQ(repairShifts(curve).mean, -3);

    curve = steady(400, 8);
    std::fill(curve.begin() + 250, curve.end(), CurvePoint{8, 8, 120});
    const ShiftRepair repair = repairShifts(curve);
    EXPECT_THAT((std::array{repair.mean, repair.meanMagnitude, repair.firstHalfMean}), ElementsAre(1, 3, 0));
}

TEST(Trimming, LeavesOutTheRowsBeforeAnEarlyPause) {
    const SwipeRig rig(58);
    Bytes stream = rig.sensor.swipe(fingerPicture(), {.stops = {{25, 150}}, .linesBefore = 0});
    EXPECT_EQ(rig.reconstruct(rig.params(), stream)->quality, 0u);
    EXPECT_EQ(rig.reconstruct(paramsWith(rig, {IrOption::kTrimStart}), stream)->quality, 0x40u);
}

TEST(Contrast, RowsWithoutAnyBecomeBlackOrWhite) {
    Bytes pixels(200 * 80, 127);
    std::fill_n(pixels.begin(), 200, 128);
    const SwipeImage image{pixels, 200, std::vector<SwipeImage::RowOrigin>(80)};
    normaliseRows(image, true);
    EXPECT_THAT(copyOf(image.row(0)), Each(255));
    EXPECT_THAT(copyOf(image.row(1)), Each(0));
}

TEST(ReadyImage, IsOnlyPostProcessed) {
    Bytes area = sim::centreWindow(fingerPicture(), 200, 384).pixels;
    const auto algorithm = *irApiInit(setupOf(128, 0x4000 | 0x20000), area, 0x30000, 200);
    const IrResult result = algorithm->finish();
    EXPECT_THAT((std::array<uint32_t, 3>{result.rows, result.quality, result.swipeSpeed}), ElementsAre(200, 0, 150));
}

TEST(Quality, EachLimit) {
    struct Case {
        int rows;
        void (*change)(SwipeMeasures&);
        uint32_t flags;
        uint32_t flexId = 58;
    };
    const auto nothing = [](SwipeMeasures&) {};
    const Case cases[] = {
        {250, nothing, 0},
        {49, nothing, 0x80200000},
        {60, nothing, 0x80000004, 55},
        {100, nothing, 0x4, 55},
        {170, nothing, 0, 55},
        {300, [](SwipeMeasures& s) { s.delays.segmentCount = 0; }, 0x80200000},
        {75, [](SwipeMeasures& s) { s.score = 255; }, 0xA00004},
        {300, [](SwipeMeasures& s) { s.score = 40; }, 0x800000},
        {300, [](SwipeMeasures& s) { s.leftMargin = 40; }, 0x41000},
        {300, [](SwipeMeasures& s) { s.rightMargin = 66; }, 0x80021000},
        {300, [](SwipeMeasures& s) { s.leftMargin = 39, s.rightMargin = 112; }, 0x82031000},
        {300, [](SwipeMeasures& s) { s.meanShiftTimes16 = -49; }, 0x8000},
        {300, [](SwipeMeasures& s) { s.meanShiftTimes16 = -81; }, 0x80008000},
        {300, [](SwipeMeasures& s) { s.centreDeviation = 68; }, 0x80000},
        {300, [](SwipeMeasures& s) { s.meanDelay = 13, s.counterSteps = 1400; }, 0x10},
        {300, [](SwipeMeasures& s) { s.meanDelay = 3, s.repeatedRows = 51; }, 0x2},
    };
    for (const Case& c : cases) {
        SwipeMeasures swipe{.acceptedLines = 300,
                            .delays = {.segmentCount = 1},
                            .meanDelay = 8,
                            .newerHalfMeanDelay = 8,
                            .score = 100,
                            .centreDeviation = 69};
        c.change(swipe);
        EXPECT_EQ(irQualityCompute(setupOf(c.flexId), c.rows, swipe), c.flags) << &c - cases;
    }
    EXPECT_EQ(irSwipeSpeed({irFlexParamsFind(58), 100}, 8), 499);
}

}  // namespace
}  // namespace ksr::test
