// Choosing, from the built-in tables, the rows that fit a device best. Pure functions.
#pragma once

#include <optional>

#include "scs/config/config_lists.h"

namespace ksr {

struct SensorDevice;

// What the choice depends on.
struct ScsDeviceTraits {
    ScsFirmwareVersion version;
    ScsChipFamily family = ScsChipFamily::None;
    ScsSecurityMode securityMode = ScsSecurityMode::Plain;
    bool tulmarFirmware = false;
    uint32_t flexId = 0;
};

// Nothing while the device has not told its version. Any thread.
std::optional<ScsDeviceTraits> scsDeviceTraits(const SensorDevice& device);

struct ScsConfigKeys {
    uint32_t flexId = 0;  // with 0, the clock and the speed do not count
    uint32_t soClock = 0;
    uint32_t swipeSpeed = 0;
    uint32_t bitDepth = 0;
};

inline bool scsSelectorFits(uint32_t selector, uint32_t value) { return selector == kAny || selector == value; }
bool scsSelectorFits(const ScsFirmwareSelector& selector, const ScsFirmwareVersion& version);
// How well: a field counts 2 when it is exact and 1 when it is open, and twice as much as the one after it.
inline unsigned scsSelectorScore(uint32_t selector, uint32_t value) {
    return selector == value ? 2 : selector == kAny ? 1 : 0;
}
unsigned scsSelectorScore(const ScsFirmwareSelector& selector, const ScsFirmwareVersion& version);
bool scsServesDeviceMode(const ScsConfigParams& row, const ScsDeviceTraits& device);

// The best row as a set, the earlier of two equals; null when none fits.
ConfigSetPtr scsSorvixConfigSelect(const ScsDeviceTraits& device, const ScsConfigKeys& keys,
                                   std::span<const ConfigSetEntry> entries);
ConfigSetPtr scsPelmoConfigSelect(const ScsDeviceTraits& device, const ScsConfigKeys& keys,
                                  std::span<const ConfigSetEntry> entries);

struct ScsPatchQuery {
    uint32_t typeMask;
    uint32_t key = 0;
    uint32_t excludedMask = 0;
};

// The shortest patch that is no less exact than those before it. Null when there is none, or when one row is exact in
// the FlexId and another in the version word. It serves both families.
const ScsPatchEntry* scsSorvixScriptFind(const ScsDeviceTraits& device, ScsPatchSet patches,
                                         const ScsPatchQuery& query);
uint32_t scsSorvixPatchVariant(const ScsDeviceTraits& device);

// The first row that fits, or null.
const ScsInitEntry* scsSorvixConfigFind(const ScsDeviceTraits& device, std::span<const ScsInitEntry> entries);

}  // namespace ksr
