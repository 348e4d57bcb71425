// The tables that are built into the library for each chip family. Their rows are in config/tables/.
#pragma once

#include <span>
#include <vector>

#include "scs/config/config_set.h"
#include "scs/device/identity.h"

namespace ksr {

// Scripts are long and mostly alike, so a row lists pieces that it may share with others.
struct ConfigSetEntry {
    ScsConfigParams params;
    std::vector<ByteView> scriptPieces;
};

// What a patch is good for. One patch may have several of these bits.
enum ScsPatchType : uint32_t {
    kBasePatch = 0x1,
    kCalibrationPatch = 0x2,
    kOwnershipPatch = 0x4,
    kFlashPatch = 0x8,
    kLedCaptureBit = 0x20,  // a capture patch that also drives the LEDs
    kCapturePatch = 0x80,
    kMatchPatch = 0x200,
    kFactoryPatches = 0x800 | 0x1000,
    kWakeOnEventBit = 0x2000,
    kStartUpPatch = 0x4000,
    kKeyExchangePatch = 0x8000,
    kTemplatePatch = 0x10000,
    kWakeOnVarianceBit = 0x20000,
    kOwnershipExPatch = 0x40000,
    kSecureOperationPatch = 0x80000,
};

struct ScsPatchEntry {
    ScsFirmwareSelector firmware;
    uint8_t version = 0;  // 0xFF: sent every time
    uint32_t typeMask = 0;
    uint32_t key = kAny;
    uint32_t variant = kAny;
    uint32_t flexId = kAny;
    uint32_t romFlag = 1;
    uint32_t versionWord = kAny;
    ByteView data;
};
using ScsPatchSet = std::span<const ScsPatchEntry>;

// What a device that needs it is given once; today only its wake-on-event parameters.
struct ScsInitEntry {
    ScsFirmwareSelector firmware;
    uint32_t flexId = kAny;
    ByteView woeBlock;
};

struct ScsConfigScriptList {
    ScsPatchSet patches;
    ScsPatchSet ownershipPatches;
    std::span<const ConfigSetEntry> configSets;
    std::span<const ScsInitEntry> initEntries;
};

const ScsConfigScriptList& scsSorvixConfigLists();
const ScsConfigScriptList& scsPelmoConfigLists();

// Both Sorvix families share theirs; those of an unknown family are empty.
inline ScsConfigScriptList scsDeviceFindConfigList(ScsChipFamily family) {
    if (family == ScsChipFamily::None) return {};
    return family == ScsChipFamily::Pelmo ? scsPelmoConfigLists() : scsSorvixConfigLists();
}

}  // namespace ksr
