#include "scs/calibration/results.h"

#include "pal/settings.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr std::string_view kCalOverridesKey = R"(SOFTWARE\Kestrune\CAL)";

constexpr std::array<CalValueInfo, kCalValueCount> kCalValues{{
    {CalValue::Cf1, CalGroup::CommDet, 2, "CF1", "CF1"},
    {CalValue::Cf2, CalGroup::CommDet, 2, "CF2", "CF2"},
    {CalValue::Lna1aZ0, CalGroup::CommDet, 1, "Lna1aPri", "LNA1A_Z0"},
    {CalValue::Lna1aZ1, CalGroup::CommDet, 1, "Lna1aSec", "LNA1A_Z1"},
    {CalValue::Lna1bZ0, CalGroup::CommDet, 1, "Lna1bPri", "LNA1B_Z0"},
    {CalValue::Lna1bZ1, CalGroup::CommDet, 1, "Lna1bSec", "LNA1B_Z1"},
    {CalValue::Lna2aZ0, CalGroup::CommDet, 1, "Lna2aPri", "LNA2A_Z0"},
    {CalValue::Lna2aZ1, CalGroup::CommDet, 1, "Lna2aSec", "LNA2A_Z1"},
    {CalValue::Lna2bZ0, CalGroup::CommDet, 1, "Lna2bPri", "LNA2B_Z0"},
    {CalValue::Lna2bZ1, CalGroup::CommDet, 1, "Lna2bSec", "LNA2B_Z1"},
    {CalValue::VgaaZ0, CalGroup::CommDet, 1, "VgaaPri", "VGAA_Z0"},
    {CalValue::VgaaZ1, CalGroup::CommDet, 1, "VgaaSec", "VGAA_Z1"},
    {CalValue::VgabZ0, CalGroup::CommDet, 1, "VgabPri", "VGAB_Z0"},
    {CalValue::VgabZ1, CalGroup::CommDet, 1, "VgabSec", "VGAB_Z1"},
    {CalValue::PgaOffset, CalGroup::PgaOffset, 1, "Offset", "PGA_OFFSET"},
    {CalValue::AdcDelay, CalGroup::Adc, 1, "Delay", "ADC_DELAY"},
    {CalValue::PgaGainZ0, CalGroup::PgaGain, 1, "GainPri", "PGA_GAIN_Z0"},
    {CalValue::PgaGainZ1, CalGroup::PgaGain, 1, "GainSec", "PGA_GAIN_Z1"},
    {CalValue::WoeThreshold, CalGroup::Woe, 1, "Threshold", "WOE_THRESHOLD"},
    {CalValue::WoeGain, CalGroup::Woe, 1, "Gain", "WOE_GAIN"},
}};

CalDefaults calResultsApplyOverrides(CalDefaults defaults, const CalSettings& settings) {
    const std::string prefix = palFormat("SO%02u_SS%02u_", settings.soClock, settings.swipeSpeed);
    for (const CalValueInfo& info : kCalValues) {
        const std::string name = prefix + std::string(info.overrideName);
        defaults[info.value] = info.cut(palRegReadDword(kCalOverridesKey, name, defaults[info.value]));
    }
    return defaults;
}

// In the overridden set these gains are the same for both rows, until the secondary's is written.
std::optional<CalValue> secondaryThatFollows(CalValue value) {
    switch (value) {
        case CalValue::Lna1bZ0: return CalValue::Lna1bZ1;
        case CalValue::Lna2bZ0: return CalValue::Lna2bZ1;
        case CalValue::VgabZ0: return CalValue::VgabZ1;
        case CalValue::PgaGainZ0: return CalValue::PgaGainZ1;
        default: return std::nullopt;
    }
}

}  // namespace

std::span<const CalValueInfo> calValuesOf(CalGroup group) {
    const auto [first, last] = std::ranges::equal_range(kCalValues, group, {}, &CalValueInfo::group);
    return {first, last};
}

CalResults calResultsCreate(ScsChipFamily family, const CalSettings& settings,
                            const std::optional<CalDefaults>& defaults) {
    return {family, settings, defaults ? calResultsApplyOverrides(*defaults, settings) : CalDefaults()};
}

CalGroupRecord& calResultsGetGroup(CalResults& results, CalGroup group) {
    std::optional<CalGroupRecord>& record = results[group];
    if (!record) {
        record.emplace();
        for (const CalValueInfo& info : calValuesOf(group)) record->defaults[info.value] = results.defaults[info.value];
    }
    return *record;
}

void calResultsSetValue(CalResults& results, CalValue value, uint32_t number, CalValueSet CalGroupRecord::* set) {
    const CalValueInfo& info = kCalValues[static_cast<size_t>(value)];
    CalGroupRecord& record = calResultsGetGroup(results, info.group);
    (record.*set)[value] = record.overridden[value] = info.cut(number);
    if (const auto secondary = secondaryThatFollows(value)) record.overridden[*secondary] = info.cut(number);
}

}  // namespace ksr
