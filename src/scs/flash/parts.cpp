#include "scs/flash/parts.h"

namespace ksr {
namespace {

constexpr uint32_t kKiB = 1024;
using enum FlashOpcode;

// Several chips share a legacy id; the first row has it.
constexpr XksnFlashPart kXksnFlashPartTable[] = {
    {"M25P05-A", 64 * kKiB, {0x05, 0x20, 0x20, 0x10}, 32 * kKiB, 32 * kKiB, BlockErase},
    {"M25P10-A", 128 * kKiB, {0x10, 0x20, 0x20, 0x11}, 32 * kKiB, 32 * kKiB, BlockErase},
    {"M25P20", 256 * kKiB, {0x11, 0x20, 0x20, 0x12}, 64 * kKiB, 64 * kKiB, BlockErase},
    {"M25P40", 512 * kKiB, {0x12, 0x20, 0x20, 0x13}, 64 * kKiB, 64 * kKiB, BlockErase},
    {"M25P80", 1024 * kKiB, {0x13, 0x20, 0x20, 0x14}, 64 * kKiB, 64 * kKiB, BlockErase},
    {"M25P16", 2048 * kKiB, {0x14, 0x20, 0x20, 0x15}, 64 * kKiB, 64 * kKiB, BlockErase},
    {"M25P32", 4096 * kKiB, {0x15, 0x20, 0x20, 0x16}, 64 * kKiB, 64 * kKiB, BlockErase},
    {"M25P64", 8192 * kKiB, {0x16, 0x20, 0x20, 0x17}, 64 * kKiB, 64 * kKiB, BlockErase},
    {"SST25VF040B", 512 * kKiB, {0x8D, 0xBF, 0x25, 0x8D}, 64 * kKiB, 64 * kKiB, BlockErase},
    {"W25X10A", 128 * kKiB, {0x10, 0xEF, 0x30, 0x11}, 64 * kKiB, 4 * kKiB, SectorErase},
    {"W25X20A", 256 * kKiB, {0x11, 0xEF, 0x30, 0x12}, 64 * kKiB, 4 * kKiB, SectorErase},
    {"W25X40A", 512 * kKiB, {0x12, 0xEF, 0x30, 0x13}, 64 * kKiB, 4 * kKiB, SectorErase},
    {"W25X80A", 1024 * kKiB, {0x13, 0xEF, 0x30, 0x14}, 64 * kKiB, 4 * kKiB, SectorErase},
    {"W25Q40B", 512 * kKiB, {0x12, 0xEF, 0x40, 0x13}, 64 * kKiB, 4 * kKiB, SectorErase},
    {"W25Q80B", 1024 * kKiB, {0x13, 0xEF, 0x40, 0x14}, 64 * kKiB, 4 * kKiB, SectorErase},
    {"MX25L4006E", 512 * kKiB, {0x12, 0xC2, 0x20, 0x13}, 64 * kKiB, 4 * kKiB, SectorErase},
    {"EN25Q40", 512 * kKiB, {0x12, 0x1C, 0x30, 0x13}, 64 * kKiB, 4 * kKiB, SectorErase},
};

bool fits(const XksnFlashIds& row, const XksnFlashIds& read) {
    if (!read.hasJedecId()) return row.legacy == read.legacy;
    return row.manufacturer == read.manufacturer && row.memoryType == read.memoryType && row.capacity == read.capacity;
}

}  // namespace

std::optional<XksnFlashPart> xksnFlashPartFor(const XksnFlashIds& ids) {
    for (const XksnFlashPart& part : kXksnFlashPartTable) {
        if (fits(part.ids, ids)) return part;
    }
    if (!ids.hasJedecId()) return std::nullopt;
    return XksnFlashPart{"", uint32_t{1} << ids.capacity % 32, ids, 64 * kKiB, 4 * kKiB, SectorErase};
}

}  // namespace ksr
