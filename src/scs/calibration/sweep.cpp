#include "scs/calibration/sweep.h"

#include "scs/calibration/step.h"

namespace ksr {
namespace {

constexpr size_t kMostSweepValues = UINT16_MAX;

std::vector<CalSweep::Item> readSweepList(ByteReader& in) {
    std::vector<CalSweep::Item> items;
    for (uint32_t count = in.u32(); count > 0 && in.ok(); --count) items.push_back({in.u32(), in.u32(), in.u32()});
    return items;
}

PalStatus appendSweepRange(std::vector<CalSweepPoint>& points, const CalSweep& sweep, uint32_t start, uint32_t step,
                           uint32_t end) {
    const uint32_t field = ~sweep.keepMask;
    start &= field;
    end &= field;
    if (step == 0 || end < start || (end - start) / step >= kMostSweepValues) return palFail(kCalBadSweep);
    for (uint32_t index = 0; index <= (end - start) / step; ++index) {
        const uint32_t value = (start + index * step) & field;
        points.push_back({value, (value + sweep.window) & field});
    }
    return PAL_STATUS_SUCCESS;
}

void appendSweepList(std::vector<CalSweepPoint>& points, const CalSweep& sweep) {
    const auto bitsOf = [](const CalSweep::Item& item) { return item.value & ~item.keepMask; };
    for (size_t index = 0; index < sweep.values.size(); ++index) {
        const uint32_t companion = index < sweep.companions.size() ? bitsOf(sweep.companions[index]) : 0;
        points.push_back({bitsOf(sweep.values[index]), companion});
    }
}

}  // namespace

Result<CalSweep> CalSweep::parse(ByteView payload) {
    ByteReader in(payload);
    CalSweep sweep{Mode{in.u32()}, in.u32(), in.u32(), in.u32(), in.u32(), in.u32(), in.u32(), in.u32(), in.u32()};
    if (sweep.mode == Mode::List) {
        sweep.values = readSweepList(in);
        if (!in.atEnd()) sweep.companions = readSweepList(in);
    }
    if (!in.ok()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return sweep;
}

Result<CalSweepPoints> scsCalSweep(const CalSweep& sweep, int shift) {
    using enum CalSweep::Mode;
    CalSweepPoints points{.passes = sweep.mode == List ? 1 : sweep.repeats};
    if (sweep.mode == Range || sweep.mode == TwoRanges) {
        PAL_TRY(appendSweepRange(points.pass, sweep, sweep.start, sweep.step, sweep.end));
    }
    if (sweep.mode == TwoRanges) {
        PAL_TRY(appendSweepRange(points.pass, sweep, sweep.secondStart, sweep.window, sweep.secondEnd));
    }
    if (sweep.mode == List) appendSweepList(points.pass, sweep);

    const uint64_t count = uint64_t{points.passes} * points.pass.size();
    if (count == 0 || count > kMostSweepValues) return palFail(kCalBadSweep);
    for (CalSweepPoint& point : points.pass) point = {point.value >> shift, point.window >> shift};
    return points;
}

}  // namespace ksr
