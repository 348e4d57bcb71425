#include "scs/calibration/tables/cal_rows.h"

namespace ksr {
namespace pelmo_cal {
namespace {

constexpr CalDefaults kDefaults{{
    4, 12,                               // CF1, CF2
    1, 1, 4, 4, 1, 1, 1, 1, 1, 1, 0, 0,  // the amplifiers
    0, 0x1A, 4, 4,                       // no PGA offset, ADC delay, PGA gains
}};

constexpr CalWindow kWindows[] = {
    {CalValue::Cf1, 2, 5},
    {CalValue::Cf2, 10, 13},
    {CalValue::Lna1bZ0, 1, 6},
    {CalValue::PgaGainZ0, 2, 12},
};

constexpr CalDefaultsRow kDefaultsRows[] = {
    {CalSpiVoltage::Usual, 128, 24, 25, kDefaults, {kWindows}},
    {CalSpiVoltage::Usual, 131, 24, 25, kDefaults, {}},
};

constexpr uint32_t kSweepTargetRegister = 0x30000008;

// Four ranges of pixels are driven at once, each with capacitors of its own.
CalEntry swept(CalGroup step, uint32_t target, const CalRowSweep& sweep) {
    constexpr uint16_t kRangeWidth = 32;
    ByteWriter ranges, cf1, cf2;
    for (uint16_t range = 0; range < 4; ++range) {
        ranges.u16(range * kRangeWidth + 1).u16((range + 1) * kRangeWidth);
        cf1.u32(2u + range);
        cf2.u32(10u + range);
    }
    ScsScriptWriter script;
    script.pelmoWrite(kSweepTargetRegister, target).record(ScsScriptRecord::Sweep, sweep.payload());
    script.record(ScsScriptRecord::ColumnRanges, ranges.written());
    script.record(ScsScriptRecord::Cf1Table, cf1.written()).record(ScsScriptRecord::Cf2Table, cf2.written());
    return {.config = {.firmware = {.major = 5}, .lineSize = 76, .modeMask = kEveryDeviceMode},
            .modeMask = kUsualCalibrationModeBit,
            .stepMask = calPelmoStepBit(step),
            .lineCount = sweep.values(),
            .records = script.take()};
}

}  // namespace
}  // namespace pelmo_cal

const CalTables& scsPelmoCalTables() {
    using namespace pelmo_cal;
    static const CalEntry entries[] = {
        swept(CalGroup::CommDet, kPelmoLna1b, {0, 1, 7, 0xFFFC0000, 1, 0x1080}),
        swept(CalGroup::PgaGain, kPelmoPgaGain.address, {0, 4, 60, kPelmoPgaGain.keepMask}),
    };
    static const CalTables tables{kDefaultsRows, entries};
    return tables;
}

}  // namespace ksr
