#include "scs/flash/partition_table.h"

#include "pal/crypto/hash.h"
#include "scs/flash/parts.h"

namespace ksr {
namespace {

// The head page: the magic, the layout's kind byte, then entries of {type, u32 offset, u32 size, spare byte}.
constexpr std::string_view kMagic = "EAT";
constexpr size_t kKindOffset = 3;
constexpr size_t kEntriesOffset = 4;
constexpr size_t kEntrySize = 10;
constexpr size_t kEntryCount = 20;

constexpr uint32_t kDatabaseOffset = 0x50000;
constexpr uint32_t kDatabaseSize = 0x30000;
constexpr uint32_t kRingOffset = 0x80000;
constexpr uint32_t kRingSize = 0x80000;

// A slot record: {u32 type mask, version, "PS", index, header}.
constexpr uint32_t kSlotRecordSize = 40;
constexpr std::string_view kSlotMagic = "PS";

size_t entryOffset(size_t slot) { return kEntriesOffset + slot * kEntrySize; }

void storeEntry(ByteSpan head, const XksnPartitionEntry& entry) {
    const Bytes bytes = ByteWriter().u8(static_cast<uint8_t>(entry.type)).u32(entry.offset).u32(entry.size).take();
    storeBytes(head, entryOffset(entry.slot), bytes);
}

bool locatesAnArea(XksnEntryType type) {
    return type == XksnEntryType::PatchSlots || type == XksnEntryType::DatabaseArea || type == XksnEntryType::RingArea;
}

uint64_t endOf(const XksnPartitionEntry& entry) { return uint64_t{entry.offset} + entry.size; }

uint64_t nextPage(uint64_t address) { return (address + kFlashPageSize - 1) / kFlashPageSize * kFlashPageSize; }

std::optional<XksnSlotRecord> parseSlotRecord(ByteView bytes) {
    ByteReader in(bytes);
    XksnSlotRecord record{.key = {in.u32(), in.u8()}};
    if (textOf(in.bytes(kSlotMagic.size())) != kSlotMagic) return std::nullopt;
    record.index = in.u8();
    record.header = in.array<sizeof record.header>();
    return record;
}

}  // namespace

XksnPartitionTable::XksnPartitionTable(const XksnFlashLayout& layout, SecretBytes image)
    : layout_(layout), image_(std::move(image)) {
    image_.resize(layout.partitionSize, kErasedFlashByte);
}

XksnPartitionTable::XksnPartitionTable(const XksnFlashLayout& layout)
    : XksnPartitionTable(layout, SecretWriter().text(kMagic).u8(layout.kind).take()) {
    inMemoryOnly = true;
}

XksnPartitionTable XksnPartitionTable::withAreas(const XksnFlashLayout& layout, bool patchSlots, bool ring) {
    XksnPartitionTable table(layout);
    size_t slot = 0;
    if (layout == kFlashLayoutB) {
        slot = kEntryCount - 1;
    } else {
        const uint32_t top = layout.partitionOffset + layout.partitionSize;
        if (patchSlots) storeEntry(table.image_, {slot++, XksnEntryType::PatchSlots, top, 0});
        if (ring) storeEntry(table.image_, {slot++, XksnEntryType::RingArea, kRingOffset, kRingSize});
    }
    storeEntry(table.image_, {slot, XksnEntryType::DatabaseArea, kDatabaseOffset, kDatabaseSize});
    return table;
}

uint32_t XksnPartitionTable::dataAddress() const { return layout_.partitionOffset + kFlashPageSize; }

uint32_t XksnPartitionTable::dataSize() const { return layout_.partitionSize - kFlashPageSize; }

bool XksnPartitionTable::beginsWithMagic(ByteView image) { return textOf(image).starts_with(kMagic); }

bool XksnPartitionTable::isWellFormed() const { return beginsWithMagic(image_) || xksnIsErased(image_); }

bool XksnPartitionTable::hasKind(const XksnFlashLayout& layout) const { return image_[kKindOffset] == layout.kind; }

XksnPartitionEntry XksnPartitionTable::entryAt(size_t slot) const {
    ByteReader in(slice(image_, entryOffset(slot), kEntrySize));
    return {slot, static_cast<XksnEntryType>(in.u8()), in.u32(), in.u32()};
}

std::optional<XksnPartitionEntry> XksnPartitionTable::xksnPartitionFind(XksnEntryType type) const {
    // A cut in the middle of a replacement leaves two.
    for (size_t slot = kEntryCount; slot-- > 0;) {
        if (entryAt(slot).type == type) return entryAt(slot);
    }
    return std::nullopt;
}

std::optional<XksnPartitionEntry> XksnPartitionTable::firstFree() const {
    for (size_t slot = 0; slot < kEntryCount; ++slot) {
        if (entryAt(slot).type == XksnEntryType::Free) return entryAt(slot);
    }
    return std::nullopt;
}

std::optional<XksnPartitionEntry> XksnPartitionTable::xksnPartitionFindLastAppended() const {
    const std::optional<XksnPartitionEntry> free = firstFree();
    for (size_t slot = free ? free->slot : kEntryCount; slot-- > 0;) {
        if (!locatesAnArea(entryAt(slot).type)) return entryAt(slot);
    }
    return free;
}

std::optional<XksnPartitionEntry> XksnPartitionTable::xksnPartitionFindLastUsed() const {
    const std::optional<XksnPartitionEntry> free = firstFree();
    if (free && free->slot == 0) return std::nullopt;
    return entryAt((free ? free->slot : kEntryCount) - 1);
}

Result<ByteView> XksnPartitionTable::dataAt(uint64_t address, uint64_t size) const {
    if (address < dataAddress() || !fitsWithin(address - dataAddress(), size, dataSize())) {
        return palFail(KSR_STATUS_PARTITION_CORRUPT);
    }
    return slice(image_, static_cast<size_t>(address - layout_.partitionOffset), static_cast<size_t>(size));
}

Result<ByteView> XksnPartitionTable::dataOf(const XksnPartitionEntry& entry) const {
    return dataAt(entry.offset, entry.size);
}

uint64_t XksnPartitionTable::appendAddress(const XksnPartitionEntry& lastAppended) const {
    return lastAppended.type == XksnEntryType::Free ? dataAddress() : startAfter(endOf(lastAppended));
}

uint64_t XksnPartitionTable::startAfter(uint64_t end) const { return hasKind(kFlashLayoutB) ? nextPage(end) : end; }

bool XksnPartitionTable::isBlank(uint64_t address, uint64_t size) const {
    const Result<ByteView> data = dataAt(address, size);
    return data.ok() && xksnIsErased(*data);
}

// A write that was cut before its entry was made has left data that nothing refers to, below the slot records.
uint64_t XksnPartitionTable::pastLeftovers(uint64_t address) const {
    uint64_t end = uint64_t{dataAddress()} + dataSize();
    if (xksnPartitionFind(XksnEntryType::PatchSlots)) {
        for (; end >= address + kSlotRecordSize; end -= kSlotRecordSize) {
            const ByteView slot = *dataAt(end - kSlotRecordSize, kSlotRecordSize);
            if (!xksnIsZeroed(slot) && !parseSlotRecord(slot)) break;
        }
    }
    while (end > address && isBlank(end - 1, 1)) --end;
    return startAfter(end);
}

Result<XksnFlashWrites> XksnPartitionTable::planWrite(XksnEntryType type, ByteView data) const {
    const std::optional<XksnPartitionEntry> free = firstFree();
    if (!free) return palFail(KSR_STATUS_PARTITION_FULL);
    uint64_t address = appendAddress(*xksnPartitionFindLastAppended());
    if (!dataAt(address, 0).ok()) return palFail(PAL_STATUS_SIZE_MISMATCH);
    if (!isBlank(address, data.size())) address = pastLeftovers(address);
    if (!isBlank(address, data.size())) return palFail(KSR_STATUS_PARTITION_FULL);

    const XksnPartitionEntry entry{free->slot, type, static_cast<uint32_t>(address),
                                   static_cast<uint32_t>(data.size())};
    SecretBytes head = secretCopyOf(slice(image_, 0, kFlashPageSize));
    storeEntry(head, entry);
    XksnFlashWrites writes{{entry.offset, secretCopyOf(data)}, {layout_.partitionOffset, head}};
    planDeletion(type, std::move(head), writes);
    return writes;
}

Result<XksnFlashWrite> XksnPartitionTable::planDefaultDatabaseArea() const {
    constexpr size_t kSlot = kEntryCount - 1;
    if (!hasKind(kFlashLayoutB) || !xksnIsErased(slice(image_, entryOffset(kSlot), kEntrySize))) {
        return palFail(KSR_STATUS_PARTITION_CORRUPT);
    }
    SecretBytes head = secretCopyOf(slice(image_, 0, kFlashPageSize));
    storeEntry(head, {kSlot, XksnEntryType::DatabaseArea, kDatabaseOffset, kDatabaseSize});
    return XksnFlashWrite{layout_.partitionOffset, std::move(head)};
}

XksnFlashWrites XksnPartitionTable::planDelete(XksnEntryType type) const {
    XksnFlashWrites writes;
    planDeletion(type, secretCopyOf(slice(image_, 0, kFlashPageSize)), writes);
    return writes;
}

void XksnPartitionTable::planDeletion(XksnEntryType type, SecretBytes head, XksnFlashWrites& writes) const {
    for (size_t slot = 0; slot < kEntryCount; ++slot) {
        XksnPartitionEntry entry = entryAt(slot);
        if (std::exchange(entry.type, XksnEntryType::Deleted) != type) continue;
        storeEntry(head, entry);
        writes.push_back({layout_.partitionOffset, head});
        if (dataOf(entry).ok()) writes.push_back({entry.offset, SecretBytes(entry.size)});
    }
}

std::optional<uint32_t> XksnPartitionTable::findSlot(XksnSlotKey key, uint8_t index) const {
    const std::optional<XksnPartitionEntry> top = xksnPartitionFind(XksnEntryType::PatchSlots);
    if (!top) return std::nullopt;
    for (uint32_t address = top->offset - kSlotRecordSize;; address -= kSlotRecordSize) {
        const Result<ByteView> slot = dataAt(address, kSlotRecordSize);
        if (slot.ok() && xksnIsZeroed(*slot)) continue;
        const std::optional<XksnSlotRecord> record = slot.ok() ? parseSlotRecord(*slot) : std::nullopt;
        if (!record) return std::nullopt;
        const bool indexFits = record->index == index || (index == 0 && record->index == XksnSlotRecord::kNoIndex);
        if (indexFits && record->key.typeMask == key.typeMask && record->key.version == key.version) return address;
    }
}

Result<std::optional<XksnSlotRecord>> XksnPartitionTable::findSlotRecord(XksnSlotKey key, uint8_t index) const {
    if (hasKind(kFlashLayoutB)) return palFail(PAL_STATUS_NOT_SUPPORTED);
    const std::optional<uint32_t> address = findSlot(key, index);
    return address ? parseSlotRecord(*dataAt(*address, kSlotRecordSize)) : std::nullopt;
}

Result<XksnFlashWrites> XksnPartitionTable::planSlotRecordStore(const XksnSlotRecord& record) const {
    if (hasKind(kFlashLayoutB)) return palFail(PAL_STATUS_NOT_SUPPORTED);
    const std::optional<XksnPartitionEntry> top = xksnPartitionFind(XksnEntryType::PatchSlots);
    const std::optional<XksnPartitionEntry> lastAppended = xksnPartitionFindLastAppended();
    if (!top || !lastAppended) return palFail(KSR_STATUS_PARTITION_CORRUPT);

    const uint64_t floor = nextPage(appendAddress(*lastAppended));
    for (uint32_t address = top->offset - kSlotRecordSize; address >= floor; address -= kSlotRecordSize) {
        PAL_TRY_ASSIGN(const ByteView slot, dataAt(address, kSlotRecordSize));
        if (xksnIsZeroed(slot) || parseSlotRecord(slot)) continue;
        if (!xksnIsErased(slot)) break;
        SecretWriter out;
        out.u32(record.key.typeMask).u8(record.key.version).text(kSlotMagic).u8(record.index).bytes(record.header);
        return XksnFlashWrites{{address, out.take()}};
    }
    return palFail(KSR_STATUS_PARTITION_FULL);
}

Result<XksnFlashWrites> XksnPartitionTable::planSlotRecordErase(XksnSlotKey key, uint8_t index) const {
    if (hasKind(kFlashLayoutB)) return palFail(PAL_STATUS_NOT_SUPPORTED);
    const std::optional<uint32_t> address = findSlot(key, index);
    return address ? XksnFlashWrites{{*address, SecretBytes(kSlotRecordSize)}} : XksnFlashWrites{};
}

Result<SecretBytes> XksnPartitionTable::digest(bool forStoring) const {
    std::optional<XksnPartitionEntry> boundary = xksnPartitionFind(XksnEntryType::Digest);
    if (!boundary && !forStoring) return palFail(KSR_STATUS_PARTITION_CORRUPT);
    if (!boundary) boundary = firstFree();
    if (!boundary) return palFail(KSR_STATUS_PARTITION_FULL);

    size_t covered = boundary->slot;
    while (covered > 0 && locatesAnArea(entryAt(covered - 1).type)) --covered;
    if (covered == 0) return palFail(forStoring ? KSR_STATUS_PARTITION_FULL : KSR_STATUS_PARTITION_CORRUPT);

    PAL_TRY_ASSIGN(const ByteView data, dataAt(dataAddress(), endOf(entryAt(covered - 1)) - dataAddress()));
    return palCryptoDigestOf({slice(image_, 0, entryOffset(boundary->slot)), data}, PAL_CRYPTO_SHA1);
}

void XksnPartitionTable::apply(const XksnFlashWrite& write) {
    storeBytes(image_, write.address - layout_.partitionOffset, write.data);
}

}  // namespace ksr
