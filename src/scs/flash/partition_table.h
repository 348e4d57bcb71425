// The partition area of a secure sensor's flash, as an image in memory. docs/sensor-flash.md has the format.
//
// The table never touches the flash. A change is a list of writes that only clear bits, in an order that is safe to
// cut anywhere; whoever carries one out tells the table with apply(). Everything in the image is checked before use.
#pragma once

#include <optional>

#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

// Where the areas lie: layout A in security mode 5, layout B otherwise.
struct XksnFlashLayout {
    uint8_t kind;
    uint32_t efiOffset;
    uint32_t efiSize;
    uint32_t partitionOffset;  // of its head page, which the entries' data follow
    uint32_t partitionSize;

    bool operator==(const XksnFlashLayout&) const = default;
};

inline constexpr XksnFlashLayout kFlashLayoutA{0x22, 0x2000, 0x4E000, 0x1000, 0x1000};
inline constexpr XksnFlashLayout kFlashLayoutB{0x21, 0, 0x40000, 0x40000, 0x10000};

// Any other value is the number of a pairing secret.
enum class XksnEntryType : uint8_t {
    Deleted = 0,
    PatchSlots = 6,  // its offset is the top of the slot records, which grow downwards
    DatabaseArea = 7,
    DatabaseKey = 8,
    Digest = 14,
    RingArea = 15,
    Free = 0xFF,
};

struct XksnPartitionEntry {
    size_t slot;  // its place in the head page
    XksnEntryType type;
    uint32_t offset;  // a flash address
    uint32_t size;
};

struct XksnSlotKey {
    uint32_t typeMask;
    uint8_t version;
};

// The header that a sensor gave a patch, and wants back with it.
struct XksnSlotRecord {
    static constexpr uint8_t kNoIndex = 0xFF;  // found under index 0

    XksnSlotKey key;
    uint8_t index = kNoIndex;
    std::array<uint8_t, 32> header{};
};

struct XksnFlashWrite {
    uint32_t address;
    SecretBytes data;
};
using XksnFlashWrites = std::vector<XksnFlashWrite>;

class XksnPartitionTable {
public:
    // From the `layout.partitionSize` bytes that the flash holds.
    XksnPartitionTable(const XksnFlashLayout& layout, SecretBytes image);
    // A new table without entries.
    explicit XksnPartitionTable(const XksnFlashLayout& layout);
    // A new table with the entries that locate the other areas.
    static XksnPartitionTable withAreas(const XksnFlashLayout& layout, bool patchSlots, bool ring);

    const XksnFlashLayout& layout() const { return layout_; }
    ByteView image() const { return image_; }
    uint32_t dataAddress() const;
    uint32_t dataSize() const;
    static bool beginsWithMagic(ByteView image);
    // Whether it has the table's magic, or is blank.
    bool isWellFormed() const;
    bool hasKind(const XksnFlashLayout& layout) const;

    // The newest entry of that type.
    std::optional<XksnPartitionEntry> xksnPartitionFind(XksnEntryType type) const;
    // The last entry with data of its own in the table, or the first free one when there is none.
    std::optional<XksnPartitionEntry> xksnPartitionFindLastAppended() const;
    std::optional<XksnPartitionEntry> xksnPartitionFindLastUsed() const;
    // KSR_STATUS_PARTITION_CORRUPT when they lie outside the table.
    Result<ByteView> dataOf(const XksnPartitionEntry& entry) const;

    // Adds an entry, then deletes the older ones of its type. KSR_STATUS_PARTITION_FULL when there is no blank room.
    Result<XksnFlashWrites> planWrite(XksnEntryType type, ByteView data) const;
    // For a table of layout B that lacks the database area's entry. KSR_STATUS_PARTITION_CORRUPT for any other.
    Result<XksnFlashWrite> planDefaultDatabaseArea() const;
    XksnFlashWrites planDelete(XksnEntryType type) const;

    // All three are PAL_STATUS_NOT_SUPPORTED in layout B.
    Result<std::optional<XksnSlotRecord>> findSlotRecord(XksnSlotKey key, uint8_t index) const;
    Result<XksnFlashWrites> planSlotRecordStore(const XksnSlotRecord& record) const;
    Result<XksnFlashWrites> planSlotRecordErase(XksnSlotKey key, uint8_t index) const;

    // SHA-1 over the entries that precede the digest entry, and their data. Without such an entry it covers all there
    // are if `forStoring`, and is KSR_STATUS_PARTITION_CORRUPT if not.
    Result<SecretBytes> digest(bool forStoring) const;

    void apply(const XksnFlashWrite& write);

    // Set on a table that was made in memory: changes stay there until the whole image is written.
    bool inMemoryOnly = false;
    // A write that failed, of which any part may be in the flash. It must be read back before the next is planned.
    std::optional<XksnFlashWrite> inDoubt;

private:
    XksnPartitionEntry entryAt(size_t slot) const;
    std::optional<XksnPartitionEntry> firstFree() const;
    uint64_t appendAddress(const XksnPartitionEntry& lastAppended) const;
    uint64_t startAfter(uint64_t end) const;
    uint64_t pastLeftovers(uint64_t address) const;
    Result<ByteView> dataAt(uint64_t address, uint64_t size) const;
    bool isBlank(uint64_t address, uint64_t size) const;
    void planDeletion(XksnEntryType type, SecretBytes head, XksnFlashWrites& writes) const;
    std::optional<uint32_t> findSlot(XksnSlotKey key, uint8_t index) const;

    XksnFlashLayout layout_;
    SecretBytes image_;
};

}  // namespace ksr
