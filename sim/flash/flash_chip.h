// A serial NOR flash, as seen from its four wires.
#pragma once

#include <mutex>
#include <set>

#include "pal/bytes.h"

namespace ksr::sim {

struct FlashPart {
    std::array<uint8_t, 3> jedecId;  // manufacturer, memory type, capacity code
    uint8_t legacyId;
    uint32_t size;    // 0: the socket is empty, and every line reads high
    bool hasSectors;  // of 4 KiB, besides the blocks of 64 KiB
};

inline constexpr FlashPart kM25P40{{0x20, 0x20, 0x13}, 0x12, 0x80000, false};
inline constexpr FlashPart kW25X40A{{0xEF, 0x30, 0x13}, 0x12, 0x80000, true};
inline constexpr FlashPart kW25Q40B{{0xEF, 0x40, 0x13}, 0x12, 0x80000, true};
inline constexpr FlashPart kW25Q80B{{0xEF, 0x40, 0x14}, 0x13, 0x100000, true};
inline constexpr FlashPart kMX25L4006E{{0xC2, 0x20, 0x13}, 0x12, 0x80000, true};
inline constexpr FlashPart kLegacyM25P80{{0xFF, 0xFF, 0xFF}, 0x13, 0x100000, false};  // older than the JEDEC command
inline constexpr FlashPart kUnlistedFlash{{0xEF, 0x60, 0x15}, 0x14, 0x200000, true};
inline constexpr FlashPart kNoFlash{{0xFF, 0xFF, 0xFF}, 0xFF, 0, false};

// Starts erased, and keeps its contents for as long as it lives. Any thread may use it.
class FlashChip {
public:
    static constexpr uint32_t kPageSize = 0x100;
    static constexpr uint32_t kSectorSize = 0x1000;
    static constexpr uint32_t kBlockSize = 0x10000;

    explicit FlashChip(const FlashPart& part);

    // Selects the chip, clocks `sent` out and returns the byte that came back for each.
    Bytes exchange(ByteView sent);

    // Power fails halfway through a later program or erase: 1 is the next, and 0 calls it off. The chip is then dead
    // until powerOn().
    void cutPowerAt(size_t operation);
    bool powered() const;
    void powerOn();

    void stickBusy(bool stuck);      // the busy bit never clears
    void wearOut(uint32_t address);  // the byte's cells read 0 from now on, and no erase brings them back
    size_t operations() const;       // programs and erases so far

    // Past the wires, with no latch and no wait. A place outside the chip throws.
    uint32_t size() const { return part_.size; }
    Bytes peek(uint32_t address, size_t length) const;
    void poke(uint32_t address, ByteView data);
    void blank(uint32_t address, size_t length);

private:
    uint8_t takeStatus();
    void read(uint32_t address, ByteSpan out) const;
    void program(uint32_t address, ByteView data);
    void erase(uint32_t address, uint32_t unit);
    size_t beginOperation(size_t length, unsigned busyReads);

    const FlashPart part_;
    mutable std::mutex mutex_;
    Bytes cells_;
    bool powered_ = true;
    bool writeEnabled_ = false;
    bool stuckBusy_ = false;
    std::set<uint32_t> wornOut_;
    unsigned busyReads_ = 0;  // status reads that will still find the chip busy
    size_t operations_ = 0;
    size_t cutAt_ = 0;
};

}  // namespace ksr::sim
