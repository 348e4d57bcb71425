// What calibration found for one sensor: the settings of its analogue front end and of its wake-on-event detector.
// Plain values. docs/calibration.md describes the forms in which they are stored.
#pragma once

#include <optional>

#include "pal/bytes.h"
#include "scs/device/identity.h"

namespace ksr {

// One step of calibration fills one group. Stored records name them by these numbers.
enum class CalGroup { CommDet, PgaOffset, Adc, PgaGain, Woe };
inline constexpr std::array kCalGroups{CalGroup::CommDet, CalGroup::PgaOffset, CalGroup::Adc, CalGroup::PgaGain,
                                       CalGroup::Woe};

// Every value, group by group, in the order in which they are stored. Z0 is for the primary row of pixels and Z1 for
// the secondary. The two feedback capacitors are step numbers: on Sorvix times 256, plus 2 for a half step.
enum class CalValue {
    Cf1,
    Cf2,
    Lna1aZ0,
    Lna1aZ1,
    Lna1bZ0,
    Lna1bZ1,
    Lna2aZ0,
    Lna2aZ1,
    Lna2bZ0,
    Lna2bZ1,
    VgaaZ0,
    VgaaZ1,
    VgabZ0,
    VgabZ1,
    PgaOffset,
    AdcDelay,
    PgaGainZ0,
    PgaGainZ1,
    WoeThreshold,
    WoeGain,
};
inline constexpr size_t kCalValueCount = 20;

// LNA1A, LNA1B, LNA2A, LNA2B, VGAA and VGAB.
inline constexpr size_t kCalAmplifierCount = 6;
constexpr CalValue calAmplifier(size_t amplifier, size_t row) {
    return static_cast<CalValue>(static_cast<size_t>(CalValue::Lna1aZ0) + 2 * amplifier + row);
}

struct CalValueInfo {
    CalValue value;
    CalGroup group;
    size_t size;                    // bytes
    std::string_view storedName;    // in the record of the last calibration
    std::string_view overrideName;  // of the setting that replaces its default

    uint16_t cut(uint32_t number) const { return static_cast<uint16_t>(size == 1 ? number & 0xFF : number); }
};
std::span<const CalValueInfo> calValuesOf(CalGroup group);

struct CalValueSet {
    std::array<uint16_t, kCalValueCount> values{};

    uint16_t& operator[](CalValue value) { return values[static_cast<size_t>(value)]; }
    uint16_t operator[](CalValue value) const { return values[static_cast<size_t>(value)]; }
    bool operator==(const CalValueSet&) const = default;
};
using CalDefaults = CalValueSet;

enum CalCommDetFlag : uint16_t {
    kCalInvertImage = 0x01,
    kCalCfAdjusted = 0x02,
    kCalCf1HalfStep = 0x04,
    kCalCf2HalfStep = 0x08,
    kCalSplitImageUsed = 0x10,
};

// In each of its sets, only the values of its own group are used.
struct CalGroupRecord {
    uint16_t status = 0;  // of its step's last attempt; see scs/calibration/step.h
    uint16_t attempts = 0;
    bool isDefault = false;
    bool isOverridden = false;
    CalValueSet chosen;
    CalValueSet defaults;
    CalValueSet overridden;  // follows what is chosen; whoever edits the stored record may put it in force

    uint16_t commDetFlags = 0;  // these three are CommDet's only
    uint16_t algorithm = 0;
    std::array<uint8_t, 2> gainTableIndex{};
    uint8_t woeState = 0;  // the last word of a detector that calibrates itself

    const CalValueSet& inUse() const { return isDefault ? defaults : isOverridden ? overridden : chosen; }
    bool operator==(const CalGroupRecord&) const = default;
};

struct CalSettings {
    uint32_t flexId = 0;
    uint32_t soClock = 0;
    uint32_t swipeSpeed = 0;
    uint32_t bitDepth = 0;
};

struct CalResults {
    ScsChipFamily family = ScsChipFamily::None;
    CalSettings settings;
    CalDefaults defaults;  // what a new group starts with
    std::array<std::optional<CalGroupRecord>, kCalGroups.size()> groups;
    std::optional<uint32_t> outcome;  // the status of the last run

    std::optional<CalGroupRecord>& operator[](CalGroup group) { return groups[static_cast<size_t>(group)]; }
    const std::optional<CalGroupRecord>& operator[](CalGroup group) const { return groups[static_cast<size_t>(group)]; }
};

// Results without a group. Settings may replace any of the defaults.
CalResults calResultsCreate(ScsChipFamily family, const CalSettings& settings,
                            const std::optional<CalDefaults>& defaults = {});

// Makes the group when it is absent.
CalGroupRecord& calResultsGetGroup(CalResults& results, CalGroup group);

// Writes one of a group's sets, and its overridden set with it.
void calResultsSetValue(CalResults& results, CalValue value, uint32_t number,
                        CalValueSet CalGroupRecord::* set = &CalGroupRecord::chosen);

}  // namespace ksr
