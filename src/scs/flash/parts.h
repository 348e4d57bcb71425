// The serial flash chips that sensors are built with, and how one is recognised. Plain values.
#pragma once

#include <optional>
#include <string_view>

#include "pal/bytes.h"

namespace ksr {

inline constexpr uint32_t kFlashPageSize = 256;
inline constexpr uint8_t kErasedFlashByte = 0xFF;

enum class FlashOpcode : uint8_t {
    PageProgram = 0x02,
    Read = 0x03,
    ReadStatus = 0x05,
    WriteEnable = 0x06,
    FastRead = 0x0B,
    SectorErase = 0x20,
    JedecId = 0x9F,
    LegacyId = 0xAB,
    ChipErase = 0xC7,
    BlockErase = 0xD8,
};

// A bus with no chip on it reads all ones or all zeros.
struct XksnFlashIds {
    uint8_t legacy = 0xFF;
    uint8_t manufacturer = 0xFF;
    uint8_t memoryType = 0xFF;
    uint8_t capacity = 0xFF;

    bool hasJedecId() const { return manufacturer != 0xFF && manufacturer != 0; }
};

// All sizes are in bytes, and zero on a sensor without flash.
struct XksnFlashPart {
    std::string_view name;
    uint32_t size = 0;
    XksnFlashIds ids;
    uint32_t blockSize = 0;
    uint32_t sectorSize = 0;  // the least that can be erased
    FlashOpcode sectorErase = FlashOpcode::BlockErase;
};

// A chip that answers but is not in the table is taken for a common one of the size it states. Nothing: no chip.
std::optional<XksnFlashPart> xksnFlashPartFor(const XksnFlashIds& ids);

inline bool xksnIsErased(ByteView data) {
    return std::ranges::all_of(data, [](uint8_t byte) { return byte == kErasedFlashByte; });
}
inline bool xksnIsZeroed(ByteView data) {
    return std::ranges::all_of(data, [](uint8_t byte) { return byte == 0; });
}
inline bool xksnIsPageErased(ByteView page) { return xksnIsErased(slice(page, 0, kFlashPageSize)); }

}  // namespace ksr
