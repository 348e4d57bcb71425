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

// The database area as its users see it: in the clear, and with the writes that the flash has yet to get.
struct XksnDbCache {
    enum class Page : uint8_t { Unread, Clean, Dirty };

    SecretBytes bytes;
    std::vector<Page> pages;
    std::vector<bool> mustErase;  // for each erase block, before its dirty pages are programmed
    SecretBytes pageKey;          // empty unless the host enciphers the pages
};

// Made when the chip is first identified, and dropped when the last area closes.
struct XksnFlashState {
    XksnAreaRecord& area(XksnArea which) { return areas.at(static_cast<size_t>(which)); }

    XksnFlashPart part;
    std::array<XksnAreaRecord, 4> areas{};
    std::optional<XksnPartitionTable> table;  // while the partition area is open
    XksnDbCache database;                     // empty while its area is closed
    uint32_t ringPosition = 0;                // of the next capture, from the ring's start
};

struct ScsFlashState {
    std::atomic<uint32_t> size = 0;  // bytes, as initialisation found it; 0 without flash
    // How often the database area was changed behind the back of whoever has it open.
    std::atomic<uint32_t> databaseUpsets = 0;
    std::atomic<bool> preBootImageUpdated = false;  // or that was tried
    std::optional<XksnFlashState> state;
};

}  // namespace ksr
