// The identifiers of the records that engine M3 reads and writes. The high half names the format's owner (0x001B
// ANSI/INCITS, 0x0101 ISO/IEC, 0x00E7 this engine), the low half the format. docs/engine-m3.md has the layouts.
#pragma once

#include <cstdint>

namespace ksr::m3 {

enum class Format : uint32_t {
    // Finger images, which are only read.
    kAnsiImage = 0x001B0401,
    kIsoImage = 0x01010007,
    kRawImage = 0x00E70402,

    // Standard minutiae records. The extended ones also carry a compact record.
    kAnsiTemplate = 0x001B0001,
    kAnsiExtendedTemplate = 0x001B0002,
    kAnsiFeatures = 0x001B8001,
    kAnsiExtendedFeatures = 0x001B8002,
    kIsoTemplate = 0x01010001,
    kIsoExtendedTemplate = 0x01010002,
    kIsoFeatures = 0x01018001,
    kIsoExtendedFeatures = 0x01018002,

    // Compact records. The budgeted ones drop their weakest minutiae to fit; the keyed ones do too, and take the
    // caller's key.
    kCompactFeatures = 0x00E70203,
    kBudgetedFeatures = 0x00E70206,
    kKeyedFeatures = 0x00E70207,
    kCompactTemplate = 0x00E70204,
    kBudgetedTemplate = 0x00E70205,
    kKeyedTemplate = 0x00E70208,

    // DER records.
    kWrappedFeatures = 0x00E7020B,
    kWrappedTemplate = 0x00E7020C,
    kAlignment = 0x00E70801,
};

inline constexpr uint16_t kEngineOwner = 0x00E7;

}  // namespace ksr::m3
