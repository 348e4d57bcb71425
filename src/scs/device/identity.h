// What a sensor says about itself, and what follows from it. Plain values.
#pragma once

#include <optional>
#include <string>

#include "pal/bytes.h"

namespace ksr {

enum class ScsChipFamily : uint32_t {
    None = 0,
    Sorvix = 1,
    SorvixTulmar = 2,  // a Sorvix with the Tulmar security module
    Pelmo = 3,
};

ScsChipFamily scsChipFamilyLookup(uint32_t productId);

inline constexpr uint8_t kUsbInterfaceType = 1;
// A sensor type whose clock must be set, and whose FlexId and bit depth are not its own to choose.
inline constexpr uint8_t kExternalClockSensorType = 2;

enum class ScsSecurityMode : uint8_t {
    Plain = 0,
    Mode2 = 2,  // waits for an owner
    Mode3 = 3,  // secure channel from a shared key; patches carry a keyed digest
    Mode4 = 4,
    Mode5 = 5,  // secure channel from certificates; enciphered flash pages
};

using ScsSensorIdentity = std::array<uint8_t, 6>;

struct ScsFirmwareVersion {
    uint32_t firstWord = 0;
    uint32_t build = 0;
    uint8_t major = 0;
    uint8_t minor = 0;
    uint8_t romFlag = 0;  // 1: runs from ROM
    uint8_t firmwareType = 0;
    uint8_t byte12 = 0;
    uint8_t releaseFlag = 0;
    uint8_t flags = 0;  // bit 0: secure firmware
    uint8_t patchLevel = 0;
    ScsSensorIdentity identity{};
    uint8_t securityMode = 0;  // in its low half
    uint8_t ownerKeyFlags = 0;
    uint8_t byte35 = 0;
    uint16_t word32 = 0;

    bool is(uint8_t wantedMajor, uint8_t wantedMinor) const { return major == wantedMajor && minor == wantedMinor; }
    bool isOwned() const { return (ownerKeyFlags & 0x02) != 0; }
    bool isTulmar() const { return firmwareType == 2 || firmwareType == 5 || firmwareType == 6; }
};

// From the data of a GET_VERSION reply. None when it ends within the identity; later fields that it lacks are zero.
std::optional<ScsFirmwareVersion> scsParseFirmwareVersion(ByteView reply);

inline constexpr size_t kLongestVersionText = 79;

// "04.30.07.0012 Sorvix ROM [module name]".
std::string scsFormatVersionText(const ScsFirmwareVersion& version, uint32_t flexId);

// The settings key of one sensor, which holds its pairing secrets and its backups.
std::string scsSensorIdentityKey(const ScsSensorIdentity& identity);

struct ScsSensorUid {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::array<uint8_t, 16> identifier{};
};

}  // namespace ksr
