// The judging of sweeps, on lines made by hand: what the simulator's well-behaved front end never shows.
#include <gmock/gmock.h>

#include "pal/text.h"
#include "scs/calibration/evaluations.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

using enum CalValue;
using testing::ElementsAre;

// One frame with a line for each item of `data`, which is repeated to fill it. The sweep counts from 0 by `stride`.
CalStep stepOver(const std::vector<Bytes>& data, uint32_t stride = 1, uint32_t passes = 1) {
    constexpr size_t kPixelBytes = 16;
    const auto count = static_cast<uint32_t>(data.size());
    CalStep step{.entry = {.config = {.soClock = 18, .lineSize = 8 + kPixelBytes}, .saturation = 250},
                 .sweep = {CalSweep::Mode::Range, 0, stride, (count / passes - 1) * stride, 0, passes},
                 .ranges = {{1, 4}},
                 .frameLength = count};
    ByteWriter lines;
    for (uint16_t line = 1; line <= count; ++line) {
        line == count ? lines.u16(0x0101).u16(0) : lines.u16(0xFE01).u16(line);
        lines.u16(0).u16(0x40);
        for (size_t at = 0; at < kPixelBytes; ++at) lines.u8(data[line - 1][at % data[line - 1].size()]);
    }
    step.lines = lines.take();
    return step;
}

// A pass for each row of the gain table, whose LNA1B is its number. CF1 is swept from 0 by whole steps.
CalStep commDetOver(const std::vector<Bytes>& levels, uint32_t window = 0x400) {
    std::vector<Bytes> data;
    for (const Bytes& row : levels) {
        for (const uint8_t level : row) data.push_back({level});
    }
    CalStep step = stepOver(data, 0x100, static_cast<uint32_t>(levels.size()));
    step.sweep.window = window;
    for (uint8_t row = 0; row < levels.size(); ++row) step.gainTable.push_back({0, row});
    return step;
}

CalGroupRecord judged(PalStatus (*evaluate)(const CalStep&, CalResults&), const CalStep& step, CalGroup group,
                      uint32_t expected = 0) {
    CalResults results;
    EXPECT_STATUS(expected, evaluate(step, results));
    return calResultsGetGroup(results, group);
}

TEST(CalibrationSweep, RunsThroughRangesOrAList) {
    const auto valuesOf = [](const CalSweep& sweep, int shift = 0) {
        std::vector<uint32_t> values;
        const CalSweepPoints points = *scsCalSweep(sweep, shift);
        for (size_t index = 0; index < points.size(); ++index) values.push_back(points[index].value);
        return values;
    };
    using enum CalSweep::Mode;
    EXPECT_THAT(valuesOf({Range, 0xF10F, 0x200, 0xF40F, 0xF0FF, 2}, 8), ElementsAre(1, 3, 1, 3));
    // Each range counts as in mode 1, not one more when its length is not a multiple of its step: docs/calibration.md.
    EXPECT_THAT(valuesOf({TwoRanges, 1, 1, 2, 0, 1, 10, 20, 35}), ElementsAre(1, 2, 20, 30));

    const Bytes list = ByteWriter().u32(3).fill(32).u32(2).u32(0).u32(0x17).u32(0xF0).u32(0).u32(5).u32(0).take();
    EXPECT_THAT(valuesOf(*CalSweep::parse(list)), ElementsAre(7, 5));
    EXPECT_STATUS(17, CalSweep::parse(ByteView(list).first(list.size() - 1)));

    for (const CalSweep& bad : {CalSweep{}, CalSweep{Range, 0, 0, 4}, CalSweep{Range, 0, 1, 0xFFFFFFFF}}) {
        EXPECT_STATUS(11, scsCalSweep(bad));
    }
}

TEST(CalibrationEntries, TheMostExactVersionWinsFromTheMajorNumberDown) {
    const auto entry = [](ScsConfigParams config, uint32_t modes = 2) {
        return CalEntry{config, modes, calStepBit(CalGroup::Adc)};
    };
    const CalEntry entries[] = {entry({.firmware = {kAny, 30, 12, 0}}), entry({.firmware = {4, 21}}),
                                entry({.firmware = {4, 21}}),           entry({.firmware = {4, 30}, .flexId = 58}),
                                entry({.firmware = {4, 30}}, 1),        entry({.modeMask = kSecureDeviceMode})};
    ScsDeviceTraits device{.version = {.build = 12, .major = 4, .minor = 30}};
    EXPECT_EQ(scsCalPickEntry(entries, device, {14}, 2, CalGroup::Adc), &entries[1]);
    EXPECT_EQ(scsCalPickEntry(entries, device, {58}, 2, CalGroup::Adc), &entries[3]);
    EXPECT_EQ(scsCalPickEntry(entries, device, {14}, 1, CalGroup::Adc), &entries[4]);
    EXPECT_EQ(scsCalPickEntry(entries, device, {14}, 0, CalGroup::Adc), nullptr);
    EXPECT_EQ(scsCalPickEntry(entries, device, {14}, 2, CalGroup::Woe), nullptr);
    device.securityMode = ScsSecurityMode::Mode5;
    EXPECT_EQ(scsCalPickEntry(entries, device, {58}, 2, CalGroup::Adc), &entries[5]);
}

// A Pelmo entry's step mask has bit 0 for the front end's gains, bit 1 for the ADC delay and bit 2 for the others.
TEST(CalibrationEntries, PelmoStepsShareTheirThirdBit) {
    const auto entryFor = [](uint32_t stepMask) { return CalEntry{{.firmware = {.major = 5}}, 2, stepMask}; };
    const CalEntry entries[] = {entryFor(0b001), entryFor(0b010), entryFor(0b100)};
    const ScsDeviceTraits pelmo{.version = {.major = 5}, .family = ScsChipFamily::Pelmo};
    const auto picked = [&](CalGroup step) { return scsCalPickEntry(entries, pelmo, {128}, 2, step); };
    EXPECT_EQ(picked(CalGroup::CommDet), &entries[0]);
    EXPECT_EQ(picked(CalGroup::Adc), &entries[1]);
    EXPECT_EQ(picked(CalGroup::PgaGain), &entries[2]);
    EXPECT_EQ(picked(CalGroup::PgaOffset), &entries[2]);

    const ScsDeviceTraits sorvix{.version = {.major = 5}, .family = ScsChipFamily::Sorvix};
    EXPECT_EQ(scsCalPickEntry(entries, sorvix, {128}, 2, CalGroup::PgaGain), nullptr) << "Sorvix's bit 3";
}

TEST(CalibrationEntries, MalformedRecordsAreRefused) {
    for (const char* bad : {"09000000", "0E00010000", "038003000100FF", "0D000400", "1100010000"}) {
        EXPECT_STATUS(17, scsSorvixCalParseEntry({.records = *palFromHex(bad)})) << bad;
    }
    EXPECT_STATUS(45, scsPelmoCalParseEntry({.records = *palFromHex("0E000000")}));
}

TEST(SorvixCalibration, LinesMustComeInWholeFramesAndCoverTheSweep) {
    const auto at = [](CalStep& step, size_t line, size_t byte) -> uint8_t& {
        return step.lines[line * step.lineSize() + byte];
    };
    const auto twoFrames = [&](CalStep& step) {
        at(step, 2, 6) = at(step, 3, 6) = 0;
        at(step, 2, 2) = 1;
    };
    const std::pair<uint32_t, std::function<void(CalStep&)>> cases[] = {
        {0, [&](CalStep& step) { twoFrames(step), step.frameLength = 2; }},
        {17, twoFrames},
        {17, [&](CalStep& step) { at(step, 1, 2) = 3; }},
        {17, [&](CalStep& step) { at(step, 3, 1) = 0xFE, at(step, 3, 2) = 4; }},
        {17, [](CalStep& step) { step.ranges = {{1, 16}}; }},
        {18, [](CalStep& step) { step.ranges.clear(); }},
        {19, [](CalStep& step) { step.entry.linesPerValue = 2; }},
    };
    for (const auto& [expected, spoil] : cases) {
        CalStep step = stepOver({{1}, {2}, {3}, {4}});
        spoil(step);
        judged(scsSorvixCalPgaOffset, step, CalGroup::PgaOffset, expected);
    }
}

TEST(SorvixCalibration, AValueOutOfItsLimitsIsWrittenButFails) {
    CalStep step = stepOver({{100}, {125}, {129}, {160}});
    const CalWindow windows[] = {{PgaOffset, 2, 3}, {PgaOffset, 0, 0}};
    step.limits = {windows};
    EXPECT_EQ(judged(scsSorvixCalPgaOffset, step, CalGroup::PgaOffset, 4).chosen[PgaOffset], 1)
        << "the first of equals";
}

TEST(SorvixCalibration, CommDetTrustsRowsThatAgreeOverTheHighestPeak) {
    const auto choice = [](const CalStep& step) {
        const CalGroupRecord record = judged(scsSorvixCalCommDet, step, CalGroup::CommDet);
        return std::array<int, 3>{record.chosen[Cf1] >> 8, record.chosen[Lna1bZ1], record.gainTableIndex[0]};
    };
    EXPECT_THAT(choice(commDetOver({{200, 90, 10}, {10, 50, 10}, {10, 60, 10}})), ElementsAre(1, 0, 1));
    EXPECT_THAT(choice(commDetOver({{20, 10, 10}, {10, 50, 10}, {10, 10, 60}})), ElementsAre(2, 2, 8));

    judged(scsSorvixCalCommDet, commDetOver({{250, 10}}), CalGroup::CommDet, 1);
    CalStep evenStart = commDetOver({{20, 10}});
    evenStart.ranges = {{2, 5}};
    judged(scsSorvixCalCommDet, evenStart, CalGroup::CommDet, 9);
}

TEST(SorvixCalibration, CommDetCanStopAtTheKneeOfEachRowOfPixels) {
    const auto knees = [](const std::vector<Bytes>& levels, bool dual, uint32_t expected = 0) {
        CalStep step = commDetOver(levels);
        step.entry.findsKnee = true;
        step.entry.dualSweep = dual;
        const CalGroupRecord record = judged(scsSorvixCalCommDet, step, CalGroup::CommDet, expected);
        return std::array<int, 2>{record.chosen[Lna1bZ0], record.chosen[Lna1bZ1]};
    };
    EXPECT_THAT(knees({{50}, {195}, {196}, {200}, {200}}, false), ElementsAre(2, 2)) << "within two percent";
    EXPECT_THAT(knees({{50}, {150}, {200}, {200}}, false), ElementsAre(1, 1)) << "the one before the plateau";
    EXPECT_THAT(knees({{50}, {10}, {200}, {20}, {200}, {90}, {200}, {90}}, true), ElementsAre(0, 3));
    knees({{200}, {200}}, false, 1);
    knees({{50}, {200}, {200}}, true, 31);
}

TEST(SorvixCalibration, HighCapacitorsAreLoweredAndAnInvertedSignalExchangesThem) {
    const struct {
        uint32_t soClock, window;
        bool inverted;
        uint16_t cf1, cf2, flags;
    } cases[] = {
        {18, 0x400, false, 0x500, 0x900, 0},
        {18, 0x400, true, 0x900, 0x500, kCalInvertImage},
        {18, 0x500, false, 0x600, 0x100, kCalCfAdjusted},
        {21, 0x402, true, 0x102, 0x600, kCalInvertImage | kCalCfAdjusted | kCalCf1HalfStep},
    };
    for (const auto& c : cases) {
        CalStep step = commDetOver({{9, 9, 9, 9, 9, 90}}, c.window);
        step.entry.config.soClock = c.soClock;
        step.lines[8] = c.inverted ? 10 : 9;
        const CalGroupRecord record = judged(scsSorvixCalCommDet, step, CalGroup::CommDet);
        EXPECT_EQ(record.chosen[Cf1], c.cf1);
        EXPECT_EQ(record.chosen[Cf2], c.cf2);
        EXPECT_EQ(record.commDetFlags, c.flags);
    }
}

TEST(SorvixCalibration, EachRangeGetsTheGainBeforeItClips) {
    // Two ranges of two columns, which swing in opposite senses.
    CalStep step = stepOver({{130, 126, 126, 130}, {190, 66, 100, 156}, {200, 56, 67, 189}, {200, 56, 56, 200}});
    step.ranges = {{0, 1}, {2, 3}};
    const auto gains = [&] {
        const CalValueSet chosen = judged(scsSorvixCalPgaGain, step, CalGroup::PgaGain).chosen;
        return std::array<int, 2>{chosen[PgaGainZ0], chosen[PgaGainZ1]};
    };
    EXPECT_THAT(gains(), ElementsAre(0, 2));
    step.entry.findsKnee = step.entry.dualSweep = true;
    step.entry.gainMargins = {1, 5};
    EXPECT_THAT(gains(), ElementsAre(1, 3));
    judged(scsSorvixCalPgaGain, stepOver({{1}, {2}}), CalGroup::PgaGain, 7);
}

TEST(SorvixCalibration, TheDetectorMustSettleWithoutAFinger) {
    const Bytes settled{0x10, 0, 0, 0}, quiet{0}, busy{1}, done{0, 0x80, 5, 0}, finger{4, 0x80, 5, 0};
    const struct {
        uint32_t type;
        std::vector<Bytes> data;
        uint32_t expected;
    } cases[] = {{1, {settled, settled}, 11}, {1, {quiet, settled}, 10}, {2, {busy, done, quiet}, 0},
                 {2, {busy, done}, 2},        {2, {done, busy}, 23},     {2, {finger, quiet}, 22},
                 {2, {{5}, quiet}, 22},       {2, {busy, busy}, 22}};
    for (const auto& c : cases) {
        CalResults results;
        EXPECT_STATUS(c.expected, scsSorvixCalWoe(stepOver(c.data), results, c.type));
    }
}

TEST(PelmoCalibration, CommDetReadsTheHighHalfFirstAndWritesNothingOutOfLimits) {
    CalStep step = stepOver({{0x17}, {0x82}, {0xF1}});
    step.ranges = {{0, 0}, {1, 1}};
    step.cf1Table = {3, 4};
    step.cf2Table = {11, 12};
    step.sweep.window = 9 << 13 | 1 << 12 | 6 << 7;
    EXPECT_EQ(judged(scsPelmoCalCommDet, step, CalGroup::CommDet).chosen,
              (CalValueSet{{3, 11, 0, 0, 1, 0, 0, 0, 6, 0, 1, 0, 9}}))
        << "the later of two that are equally close";

    const CalWindow windows[] = {{Cf2, 12, 13}};
    step.limits = {windows};
    EXPECT_EQ(judged(scsPelmoCalCommDet, step, CalGroup::CommDet, 31).chosen, CalValueSet());
    step.cf1Table.pop_back();
    judged(scsPelmoCalCommDet, step, CalGroup::CommDet, 3);
}

TEST(PelmoCalibration, TheGainIsTheLastBeforeClippingOrTheLastOfAll) {
    const auto gain = [](const std::vector<Bytes>& data) {
        return judged(scsPelmoCalPgaGain, stepOver(data, 4), CalGroup::PgaGain).chosen[PgaGainZ0];
    };
    EXPECT_EQ(gain({{0x11}, {0xEE}, {0xEF}, {0x11}}), 1);
    EXPECT_EQ(gain({{0x11}, {0x22}, {0xEE}}), 2);

    CalStep tooShort = stepOver({{1}, {2}});
    tooShort.sweep.end = 2;
    judged(scsPelmoCalPgaGain, tooShort, CalGroup::PgaGain, 17);
}

}  // namespace
}  // namespace ksr::test
