// A sensor's backup image: whatever it holds, a restore writes only whole blocks where a database may lie, and never
// puts another owner's table in the place of an intact one.
//
// Input: a byte of choices, a byte that counts the blocks of the database part, and the start of the partition area.
#include "fuzz/fuzzer.h"
#include "scs/flash/backup.h"

namespace ksr::fuzz {
namespace {

enum Choice : uint8_t { kLayoutA = 1, kSensorsTableDamaged = 2, kRepairDigest = 4, kOneByteShort = 8 };

constexpr XksnFlashPart kChip{.size = 0x100000, .blockSize = 0x10000, .sectorSize = 0x1000};
constexpr size_t kSeedLength = 1024;
constexpr uint32_t kDatabaseStart = 0x50000;  // where the database area begins, in both layouts

void append(XksnPartitionTable& table, XksnEntryType type, ByteView data) {
    for (const XksnFlashWrite& write : table.planWrite(type, data).valueOr({})) table.apply(write);
}

XksnPartitionTable ownersTable(const XksnFlashLayout& layout) {
    XksnPartitionTable table = XksnPartitionTable::withAreas(layout, true, true);
    append(table, XksnEntryType::DatabaseKey, Bytes(96, 0x4B));
    append(table, XksnEntryType::Digest, *table.digest(true));
    return table;
}

void repairDigest(XksnPartitionTable& table) {
    const Result<SecretBytes> digest = table.digest(false);
    const std::optional<XksnPartitionEntry> entry = table.xksnPartitionFind(XksnEntryType::Digest);
    if (digest.ok() && table.dataOf(*entry).valueOr({}).size() == digest->size()) table.apply({entry->offset, *digest});
}

}  // namespace

std::vector<Bytes> seeds() {
    std::vector<Bytes> seeds;
    for (uint8_t choices = 0; choices < kOneByteShort; ++choices) {
        const XksnPartitionTable table = ownersTable(choices & kLayoutA ? kFlashLayoutA : kFlashLayoutB);
        seeds.push_back(ByteWriter().u8(choices).u8(3).bytes(table.image().first(kSeedLength)).take());
    }
    return seeds;
}

void run(ByteView input) {
    ByteReader in(input);
    const uint8_t choices = in.u8();
    const size_t databaseSize = in.u8() % 8 * size_t{kChip.blockSize};
    const XksnFlashLayout& layout = choices & kLayoutA ? kFlashLayoutA : kFlashLayoutB;
    const bool damaged = (choices & kSensorsTableDamaged) != 0;

    XksnPartitionTable present = ownersTable(layout);
    if (damaged) present.apply({present.dataAddress(), SecretBytes(4)});
    XksnPartitionTable offered(layout, secretCopyOf(in.rest()));
    if (choices & kRepairDigest) repairDigest(offered);
    Bytes image = ByteWriter().bytes(offered.image()).fill(databaseSize).take();
    if (choices & kOneByteShort) image.pop_back();

    const Result<XksnBackupParts> parts = xksnBackupParse(image, present, kChip);
    if (!parts.ok()) return;
    const XksnAreaRecord& area = parts->area;
    require(area.offset >= kDatabaseStart && area.offset % kChip.blockSize == 0);
    require(fitsWithin(area.offset, area.size, kChip.size) && parts->database.size() == area.size);
    if (parts->table && !damaged) require(*parts->table->digest(false) == *present.digest(false));
}

}  // namespace ksr::fuzz
