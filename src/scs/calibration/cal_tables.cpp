#include "scs/calibration/cal_tables.h"

namespace ksr {
namespace {

bool calEntryServes(const CalEntry& entry, ScsChipFamily family, uint32_t mode, CalGroup step) {
    const bool servesMode = mode >= 1 && mode <= 32 && (entry.modeMask >> (mode - 1) & 1) != 0;
    const uint32_t stepBit = family == ScsChipFamily::Pelmo ? calPelmoStepBit(step) : calStepBit(step);
    return servesMode && (entry.stepMask & stepBit) != 0;
}

bool calEntryFits(const ScsConfigParams& row, const ScsDeviceTraits& device, const CalSettings& settings) {
    return scsSelectorFits(row.firmware.major, device.version.major) && scsSelectorFits(row.flexId, settings.flexId) &&
           scsSelectorFits(row.soClock, settings.soClock) && scsSelectorFits(row.swipeSpeed, settings.swipeSpeed) &&
           (device.family == ScsChipFamily::Pelmo || scsServesDeviceMode(row, device));
}

std::array<unsigned, 4> calEntryScore(const ScsFirmwareSelector& selector, const ScsFirmwareVersion& version) {
    return {scsSelectorScore(selector.major, version.major), scsSelectorScore(selector.minor, version.minor),
            scsSelectorScore(selector.build, version.build), scsSelectorScore(selector.patchLevel, version.patchLevel)};
}

}  // namespace

bool CalLimits::admit(CalValue value, uint32_t number) const {
    bool limited = false;
    for (const CalWindow& window : windows) {
        if (window.value != value) continue;
        if (number >= window.low && number <= window.high) return true;
        limited = true;
    }
    return !limited;
}

bool CalLimits::admit(const CalValueSet& set, std::initializer_list<CalValue> values) const {
    return std::ranges::all_of(values, [&](CalValue value) { return admit(value, set[value]); });
}

const CalDefaultsRow& scsCalDefaultsLookup(std::span<const CalDefaultsRow> rows, CalSpiVoltage voltage,
                                           const CalSettings& settings) {
    const auto found = std::ranges::find_if(rows, [&](const CalDefaultsRow& row) {
        return row.voltage == voltage && row.flexId == settings.flexId && row.soClock == settings.soClock &&
               row.swipeSpeed == settings.swipeSpeed;
    });
    return found == rows.end() ? rows.front() : *found;
}

const CalEntry* scsCalPickEntry(std::span<const CalEntry> entries, const ScsDeviceTraits& device,
                                const CalSettings& settings, uint32_t mode, CalGroup step) {
    const auto score = [&](const CalEntry& entry) { return calEntryScore(entry.config.firmware, device.version); };
    const CalEntry* choice = nullptr;
    for (const CalEntry& entry : entries) {
        if (!calEntryServes(entry, device.family, mode, step) || !calEntryFits(entry.config, device, settings))
            continue;
        if (!choice || score(entry) > score(*choice)) choice = &entry;
    }
    return choice;
}

}  // namespace ksr
