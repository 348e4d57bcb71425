#include "scs/calibration/tables/cal_rows.h"

namespace ksr {
namespace sorvix_cal {
namespace {

constexpr CalDefaults kDefaults{{
    0x0300, 0x0700,                                // CF1, CF2
    1,      1,      2, 2, 1, 1, 1, 1, 1, 1, 1, 1,  // the amplifiers
    0,      0x83,   8, 8,                          // PGA offset, ADC delay, PGA gains
    4,      0x80,                                  // wake-on-event
}};

constexpr CalWindow kWindows[] = {
    {CalValue::Cf1, 0x0100, 0x0400}, {CalValue::Cf1, 0x0500, 0x0800},  // the second when they are exchanged
    {CalValue::Cf2, 0x0500, 0x0800}, {CalValue::Cf2, 0x0100, 0x0400}, {CalValue::Lna1bZ0, 1, 4},
    {CalValue::Lna1bZ1, 1, 4},       {CalValue::PgaOffset, 1, 14},    {CalValue::AdcDelay, 0x7D, 0x8A},
    {CalValue::PgaGainZ0, 2, 13},    {CalValue::PgaGainZ1, 2, 13},    {CalValue::WoeThreshold, 2, 12},
    {CalValue::WoeGain, 0x60, 0xA0},
};

constexpr CalWoeBounds kWoeBounds{.mostGainRise = 8, .mostThresholdDrop = 2, .highestGain = 0xA0, .lowestThreshold = 2};

// The simulated modules are all alike, so the row that the others fall back to serves them all.
constexpr CalDefaultsRow kDefaultsRows[] = {{CalSpiVoltage::Usual, 14, 18, 10, kDefaults, {kWindows}, kWoeBounds}};

constexpr uint32_t kSweepTargetRegister = 0x30042008;
constexpr uint32_t kWoeThresholdRegister = 0x30042180;
constexpr uint32_t kWoeSelfCalibrationRegister = 0x30042184;

constexpr uint32_t kLineSize = 80;
constexpr uint16_t kFirstColumn = 1;
constexpr uint16_t kLastColumn = 64;

// A capture of one frame that measures `target`.
CalEntry frame(CalGroup step, uint32_t target, uint32_t lineSize, uint16_t lineCount, ByteView records) {
    ScsScriptWriter script;
    script.record(ScsScriptRecord::ColumnRanges, ByteWriter().u16(kFirstColumn).u16(kLastColumn).take());
    script.sorvixWrite(kSweepTargetRegister, target);
    script.record(ScsScriptRecord::FrameLength, ByteWriter().u16(lineCount).take());
    return {.config = {.firmware = {.major = 4}, .lineSize = lineSize, .modeMask = kEveryDeviceMode},
            .modeMask = kUsualCalibrationModeBit,
            .stepMask = calStepBit(step),
            .lineCount = lineCount,
            .records = ByteWriter().bytes(script.take()).bytes(records).take(),
            .saturation = 250,
            .maxVariance = 100};
}

CalEntry swept(CalGroup step, uint32_t target, const CalRowSweep& sweep, ScsScriptWriter script = {},
               uint32_t lineSize = kLineSize) {
    return frame(step, target, lineSize, sweep.values(), script.record(ScsScriptRecord::Sweep, sweep.payload()).take());
}

// The judging of this step depends on the clock, so the entry must name it.
CalEntry commDet(uint32_t soClock) {
    constexpr uint8_t kGainRows = 4;
    ByteWriter gains;
    for (uint8_t lna1b = 1; lna1b <= kGainRows; ++lna1b) gains.u8(1).u8(lna1b).fill(4, 1).fill(10);
    CalEntry entry =
        swept(CalGroup::CommDet, kSorvixCf1.address, {0, 0x100, 0x700, kSorvixCf1.keepMask, kGainRows, 0x400},
              ScsScriptWriter().record(ScsScriptRecord::GainTable, gains.written()));
    entry.config.soClock = soClock;
    return entry;
}

CalEntry selfCalibratingWoe(uint32_t flexId) {
    CalEntry entry = frame(CalGroup::Woe, kWoeSelfCalibrationRegister, 16, 4, {});
    entry.config.flexId = flexId;
    return entry;
}

}  // namespace
}  // namespace sorvix_cal

const CalTables& scsSorvixCalTables() {
    using namespace sorvix_cal;
    static const CalEntry entries[] = {
        commDet(18),
        commDet(21),
        swept(CalGroup::PgaOffset, kSorvixPgaOffset, {0, 1, 15}),
        swept(CalGroup::Adc, kSorvixAdcDelay.address, {0x7C0000, 0x10000, 0x8B0000, kSorvixAdcDelay.keepMask}),
        swept(CalGroup::PgaGain, kSorvixPgaGainZ0, {0, 1, 15}),
        selfCalibratingWoe(19),
        selfCalibratingWoe(58),
        swept(CalGroup::Woe, kWoeThresholdRegister, {1, 1, 15}, {}, 12),
    };
    static const CalTables tables{kDefaultsRows, entries};
    return tables;
}

}  // namespace ksr
