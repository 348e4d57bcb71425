// The header of a line on the fingerprint pipe: 01, FE or 01, u16 number, u16, flags with the bits a pixel, a spare
// byte.
#pragma once

#include "pal/bytes.h"

namespace ksr::sim {

inline constexpr size_t kLineHeaderSize = 8;
inline constexpr size_t kLineFlagsAt = 6;
inline constexpr size_t kSamplesPerLine = 264;  // of every simulated module: 200 pixels and the auxiliary row

inline void numberLine(ByteSpan line, size_t number) {
    storeBytes(line, 0, std::array<uint8_t, 2>{0x01, 0xFE});
    storeU16(line, 2, static_cast<uint16_t>(number));
}

// Two samples as one byte of 4-bit pixels, the first in the low nibble: each keeps its top four bits.
inline uint8_t packedPixels(uint8_t first, uint8_t second) {
    return static_cast<uint8_t>((second & 0xF0) | first >> 4);
}

// Makes it the last of its capture.
inline void closeLine(ByteSpan line) { storeBytes(line, 0, std::array<uint8_t, 4>{0x01, 0x01, 0x00, 0x00}); }

}  // namespace ksr::sim
