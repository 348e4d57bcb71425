#include "dss/fss/block_header.h"

#include <bit>

namespace ksr {
namespace {

constexpr uint32_t kVolumeMagic = 0x7E7E8F42;
constexpr uint32_t kUnwrittenAt = 8;
constexpr uint32_t kUnwrittenSize = 4;
constexpr uint32_t kEraseCountAt = 14;
constexpr uint32_t kMajorAt = 21;
constexpr uint32_t kMinorAt = 22;
constexpr uint32_t kVersionMarkerAt = 23;
constexpr uint32_t kVersionSize = 4;  // major, minor and marker
constexpr uint32_t kErasePendingAt = 25;
constexpr uint32_t kLocatorsAt = 32;
constexpr uint32_t kLocatorSize = 4;

constexpr uint8_t kHeaderMarker = 4;
constexpr uint8_t kMajorVersion = 2;
constexpr uint16_t kOtherVersionMarker = 0x55AA;
constexpr uint16_t kUnwrittenCount = 0xFFFF;
// Flipped bits of the header of a block in use that are taken for damage rather than for a header of another kind.
constexpr size_t kMostFlipsTold = 2;

size_t bitsApart(ByteView present, ByteView wanted) {
    size_t bits = 0;
    for (size_t i = 0; i < present.size(); ++i) bits += std::popcount(static_cast<uint8_t>(present[i] ^ wanted[i]));
    return bits;
}

// Whether clearing bits can turn `present` into `wanted`.
bool programmable(ByteView present, ByteView wanted) {
    return std::ranges::equal(present, wanted, [](uint8_t is, uint8_t to) { return (is & to) == to; });
}

}  // namespace

PalStatus FssBlockHeader::check() const {
    if (fssIsBlank(slice(page_, kMajorAt, kVersionSize))) return PAL_STATUS_SUCCESS;
    const uint16_t marker = loadU16(page_, kVersionMarkerAt);
    const bool known =
        marker == kOtherVersionMarker || (marker == 0 && fssIsBlank(slice(page_, kUnwrittenAt, kUnwrittenSize)));
    if (!known) return FSS_STATUS_BAD_HEADER;
    return page_[kMajorAt] == kMajorVersion ? PAL_STATUS_SUCCESS : FSS_STATUS_BAD_VERSION;
}

bool FssBlockHeader::formatted() const {
    const bool sound =
        page_[kFormatAt] == kHeaderMarker && page_[kMajorAt] == kMajorVersion && check() == PAL_STATUS_SUCCESS;
    return sound || heldPagesOnceWhole();
}

size_t FssBlockHeader::bitsFromFormat() const {
    constexpr std::array<uint8_t, kUnwrittenSize> kUnwritten = {0xFF, 0xFF, 0xFF, 0xFF};
    return bitsApart(slice(page_, kUnwrittenAt, kUnwrittenSize), kUnwritten) +
           bitsApart(slice(page_, kFormatAt, kFormat.size()), kFormat);
}

bool FssBlockHeader::nearlyFormatted() const { return bitsFromFormat() <= 1; }

bool FssBlockHeader::nearlyThisVersion() const {
    return bitsApart(slice(page_, kMajorAt, 2), slice(kFormat, kMajorAt - kFormatAt, 2)) <= 1;
}

bool FssBlockHeader::heldPagesOnceWhole() const {
    // The status and the in-use byte are read as the nearer of their values, and their flips count with the rest.
    const auto apart = [](uint8_t byte, auto value) { return bitsApart(std::array{byte}, std::array{uint8_t(value)}); };
    const uint8_t status = page_[kStatusAt];
    const size_t statusFlips = std::min(apart(status, FssBlockStatus::Data), apart(status, FssBlockStatus::System));
    const size_t toUnused = std::min(apart(status, FssBlockStatus::Free), apart(status, FssBlockStatus::Reclaimed));
    const uint8_t inUse = page_[kInUseAt];
    const size_t inUseFlips = apart(inUse, kFssMark);
    if (statusFlips >= toUnused || inUseFlips >= apart(inUse, kFssErased)) return false;
    return bitsFromFormat() + statusFlips + inUseFlips <= kMostFlipsTold;
}

bool FssBlockHeader::formatBlank() const { return fssIsBlank(slice(page_, kFormatAt, kFormat.size())); }

bool FssBlockHeader::couldBeTorn() const {
    // A block is marked as reclaimed before its erase begins, and is put to use only after its header is whole.
    if (inUse() && FssBlockStatus{page_[kStatusAt]} == FssBlockStatus::Data) return false;
    return fssIsBlank(slice(page_, kUnwrittenAt, kUnwrittenSize)) &&
           programmable(slice(page_, kFormatAt, kFormat.size()), kFormat);
}

bool FssBlockHeader::unusable() const {
    if (page_[kErasePendingAt] == kFssMark) return true;
    if (heldPagesOnceWhole()) return false;
    return page_[kFormatAt] != kHeaderMarker || (!formatted() && couldBeTorn());
}

bool FssBlockHeader::untouched() const {
    return page_[kStatusAt] == kFssErased && page_[kInUseAt] == kFssErased &&
           fssIsBlank(ByteView(page_).subspan(kErasePendingAt));
}

bool FssBlockHeader::olderForm() const {
    const uint8_t major = page_[kMajorAt];
    if (major > kMajorVersion || (major == kMajorVersion && page_[kMinorAt] >= 1)) return false;
    return loadU16(page_, kEraseCountAt) == kUnwrittenCount || page_[kStatusAt] == kFssErased;
}

FssBlockStatus FssBlockHeader::status() const {
    if (!olderForm()) return FssBlockStatus{page_[kStatusAt]};
    return inUse() && page_[kErasePendingAt] != kFssMark ? FssBlockStatus::Data : FssBlockStatus::Free;
}

uint16_t FssBlockHeader::eraseCount() const {
    const uint16_t count = loadU16(page_, kEraseCountAt);
    return olderForm() || count == kUnwrittenCount ? 0 : count;
}

std::optional<FssSignatureRecord> FssBlockHeader::signature() const {
    if (loadU32(page_, 0) != kVolumeMagic) return std::nullopt;
    return ByteReader(page_).array<sizeof(FssSignatureRecord)>();
}

bool FssBlockHeader::canTakeSignature(const FssSignatureRecord& record) const {
    return signature() != record && programmable(slice(page_, 0, record.size()), record);
}

std::vector<uint32_t> FssBlockHeader::liveLocatorSlots() const {
    std::vector<uint32_t> slots;
    for (uint32_t slot = kLocatorsAt; slot < kFssPageSize; slot += kLocatorSize) {
        if (page_[slot] == kFssErased && page_[slot + 1] != kFssErased) slots.push_back(slot);
    }
    return slots;
}

std::optional<uint32_t> FssBlockHeader::freeLocatorSlot() const {
    for (uint32_t slot = kLocatorsAt; slot < kFssPageSize; slot += kLocatorSize) {
        if (fssIsBlank(slice(page_, slot, kLocatorSize))) return slot;
    }
    return std::nullopt;
}

FssSysfileLocator FssBlockHeader::locatorAt(uint32_t slot) const { return {page_[slot + 1], loadU16(page_, slot + 2)}; }

Bytes FssBlockHeader::encode(FssSysfileLocator locator) {
    return ByteWriter().u8(kFssErased).u8(locator.sequence).u16(locator.page).take();
}

}  // namespace ksr
