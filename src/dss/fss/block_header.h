// The first page of every erase block: its role, its wear, and where the system file lies. See docs/volume-format.md.
#pragma once

#include <optional>

#include "dss/fss/page.h"

namespace ksr {

// Each step only clears bits: Free, then Data or System, then Reclaimed just before the erase.
enum class FssBlockStatus : uint8_t { Free = 0xFF, Data = 14, System = 12, Reclaimed = 0 };

// Put at the start of a volume by whoever made it. The volume keeps a copy in every block, and never makes one.
using FssSignatureRecord = std::array<uint8_t, 8>;

struct FssSysfileLocator {
    uint8_t sequence;  // 0 for the block in which the file begins
    uint16_t page;     // the first of the file's pages in this block
};

class FssBlockHeader {
public:
    static constexpr uint32_t kStatusAt = 13;  // the erase count follows
    static constexpr uint32_t kInUseAt = 17;
    static constexpr uint32_t kFormatAt = 18;
    // Marker 4, page size 256, version 2.1, version marker 0.
    static constexpr std::array<uint8_t, 7> kFormat = {0x04, 0x00, 0x01, 0x02, 0x01, 0x00, 0x00};
    static constexpr uint16_t kHighestEraseCount = 0xFFFE;

    explicit FssBlockHeader(const FssPage& page) : page_(page) {}

    // Whether a volume that starts with this header can be mounted: FSS_STATUS_BAD_VERSION or FSS_STATUS_BAD_HEADER.
    PalStatus check() const;

    bool formatted() const;
    bool formatBlank() const;
    // Whether a power cut while the block was erased, or while its header was written, could have left this.
    bool couldBeTorn() const;
    // Whether the header says that the block must be erased, or does not say anything that can be trusted.
    bool unusable() const;
    // Whether the fixed bytes (8 to 11 and the format) are at most one bit from what every header holds.
    bool nearlyFormatted() const;
    // Whether its version is at most one bit from the one that this volume writes; two bits from it may be another.
    bool nearlyThisVersion() const;
    // Whether it is the header of a block that was put to use, in which two bits of the fixed bytes, its status and its
    // in-use byte may have flipped since. Such a header was whole: a block is used only after its header is.
    bool heldPagesOnceWhole() const;
    // Whether nothing was programmed after the erase but signature, format and erase count.
    bool untouched() const;
    bool olderForm() const;

    // A status that was cut short as it was programmed is no value of the enumeration.
    FssBlockStatus status() const;
    uint16_t eraseCount() const;
    bool inUse() const { return page_[kInUseAt] == kFssMark; }

    std::optional<FssSignatureRecord> signature() const;
    bool canTakeSignature(const FssSignatureRecord& record) const;

    // Locator slots are named by their offset in the page; the first byte of a slot is programmed to kill it.
    std::vector<uint32_t> liveLocatorSlots() const;
    std::optional<uint32_t> freeLocatorSlot() const;
    FssSysfileLocator locatorAt(uint32_t slot) const;
    static Bytes encode(FssSysfileLocator locator);

private:
    size_t bitsFromFormat() const;

    FssPage page_;
};

}  // namespace ksr
