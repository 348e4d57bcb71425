// What the rows of the built-in tables are written with.
//
// These tables hold rows for the simulator's profiles only (docs/simulator.md). A physical sensor needs its maker's
// patches and scripts in their place; docs/sensor-tables.md says how to supply them.
#pragma once

#include "scs/config/config_lists.h"

namespace ksr {

inline constexpr uint32_t kEveryDeviceMode = kPlainDeviceMode | kSecureDeviceMode;

constexpr uint8_t byteOf(uint32_t value, int index) { return static_cast<uint8_t>(value >> 8 * index); }

// A simulated patch holds no code: u16 2, the header's length, the header, then its type mask and version.
template <uint32_t Type, uint8_t Version>
inline constexpr uint8_t kSimulatedPatchData[] = {
    2, 0, 4, 0, 'K', 'S', 'N', 'P', byteOf(Type, 0), byteOf(Type, 1), byteOf(Type, 2), byteOf(Type, 3), Version};

template <uint32_t Type, uint8_t Version>
constexpr ScsPatchEntry simulatedPatch() {
    return {.version = Version, .typeMask = Type, .data = kSimulatedPatchData<Type, Version>};
}

// The records that write a 32-bit register.
constexpr std::array<uint8_t, 13> sorvixRegisterWrite(uint32_t address, uint32_t value) {
    return {3,
            0,
            9,
            0,  //
            byteOf(address, 0),
            byteOf(address, 1),
            byteOf(address, 2),
            byteOf(address, 3),  //
            byteOf(value, 0),
            byteOf(value, 1),
            byteOf(value, 2),
            byteOf(value, 3),
            4};
}

constexpr std::array<uint8_t, 12> pelmoRegisterWrite(uint32_t address, uint32_t value) {
    return {32,
            0,
            8,
            0,  //
            byteOf(address, 0),
            byteOf(address, 1),
            byteOf(address, 2),
            byteOf(address, 3),  //
            byteOf(value, 0),
            byteOf(value, 1),
            byteOf(value, 2),
            byteOf(value, 3)};
}

}  // namespace ksr
