// A sensor line, raw or decoded: an 8-byte header, then the samples.
//
//     0     0x01
//     1     0xFE, or 0x01 in the lines that close a capture
//     2-3   line counter, wraps at 65536
//     6     bit 4: the sensor saw no motion; bits 3-0: bits per sample of this line, 0 for the usual number
#pragma once

#include "pal/bytes.h"

namespace ksr {

inline constexpr size_t kLineHeaderSize = 8;
inline constexpr uint8_t kLineMarker = 0x01;
inline constexpr uint8_t kDataLineTag = 0xFE;
inline constexpr uint8_t kClosingLineTag = 0x01;

struct LineHeader {
    uint16_t counter;
    bool noMotion;
    uint8_t bitsPerPixel;

    // `line` holds at least a header.
    static LineHeader parse(ByteView line) {
        const uint8_t flags = slice(line, 0, kLineHeaderSize)[6];
        return {loadU16(line, 2), (flags & 0x10) != 0, static_cast<uint8_t>(flags & 0x0F)};
    }
};

// How far the samples lie from their mean, rounded: small for bare sensor, large under skin. 0 for no samples.
uint32_t meanAbsoluteDeviation(ByteView samples);

}  // namespace ksr
