// What the flash layer keeps for each device.
#pragma once

#include <atomic>

#include "scs/flash/partition_table.h"
#include "scs/flash/parts.h"

namespace ksr {

enum class XksnArea : uint32_t {
    EfiImage = 0,   // the pre-boot image
    Partition = 1,  // the table of secrets and of the other areas; only with a secure channel
    Database = 2,
    Ring = 3,  // where the sensor puts the start of a swipe
};

// Meaningful while it is open.
struct XksnAreaRecord {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t openCount = 0;
};

// Made when the chip is first identified, and dropped when the last area closes.
struct XksnFlashState {
    XksnAreaRecord& area(XksnArea which) { return areas.at(static_cast<size_t>(which)); }

    XksnFlashPart part;
    std::array<XksnAreaRecord, 4> areas{};
    std::optional<XksnPartitionTable> table;  // while the partition area is open
};

struct ScsFlashState {
    std::atomic<uint32_t> size = 0;  // bytes, as initialisation found it; 0 without flash
    std::optional<XksnFlashState> state;
};

}  // namespace ksr
