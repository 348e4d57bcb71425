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

// The records that write a 32-bit register: u16 kind, u16 length, the address and the value.
template <size_t Size>
constexpr std::array<uint8_t, Size> registerWriteRecord(uint8_t kind, uint32_t address, uint32_t value) {
    std::array<uint8_t, Size> record{kind, 0, Size - 4, 0};
    for (int byte = 0; byte < 4; ++byte) {
        record[4 + byte] = byteOf(address, byte);
        record[8 + byte] = byteOf(value, byte);
    }
    return record;
}

constexpr auto sorvixRegisterWrite(uint32_t address, uint32_t value) {
    auto record = registerWriteRecord<13>(3, address, value);
    record.back() = sizeof value;  // the register's width
    return record;
}

constexpr auto pelmoRegisterWrite(uint32_t address, uint32_t value) {
    return registerWriteRecord<12>(32, address, value);
}

}  // namespace ksr
