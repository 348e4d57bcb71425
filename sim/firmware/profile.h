// What kind of sensor is simulated, and which unit of that kind. docs/simulator.md lists the built-in profiles.
#pragma once

#include "sim/flash/flash_chip.h"

namespace ksr::sim {

enum class Family { Sorvix = 1, Tulmar = 2, Pelmo = 3 };

// As in the low nibble of the USB sub-class.
enum class SecurityMode : uint8_t { None = 0, Unowned = 2, SharedKey = 3, Certificate = 5 };

// A plain value: copy a built-in one and change what the test needs.
struct Profile {
    std::string_view name;
    Family family;
    uint16_t productId;
    uint8_t major;
    uint8_t minor;
    uint8_t firmwareType;
    uint16_t flexId;
    uint16_t moduleIndex;  // which of the coding pads is bridged
    FlashPart flash;
    bool secureFirmware = false;
    SecurityMode ownedMode = SecurityMode::None;  // None: it cannot be owned

    uint32_t unit = 1;  // gives the serial number, the keys and the analogue optima
    bool rom = true;
    bool calibrates = true;
    uint16_t ownerships = 100;  // how often it can still be taken
    size_t channelKeyLength = 32;

    bool pelmo() const { return family == Family::Pelmo; }
    std::array<uint8_t, 6> serial() const;
};

// The plain profiles come first.
std::span<const Profile> profiles();

// Throws std::invalid_argument for a name that none has.
Profile profileNamed(std::string_view name, uint32_t unit = 1);

}  // namespace ksr::sim
