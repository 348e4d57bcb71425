/*
 * Finds the system UUID in a raw SMBIOS table by stepping from structure to structure until the
 * first one of the System Information type. That one decides: if it is too short for a UUID, the
 * search fails.
 */
#include "pal/machine_identity.h"

namespace ksr {
namespace {

constexpr uint16_t kFirstVersionWithUuid = 0x0201;
constexpr uint8_t kSystemInformation = 1;
constexpr size_t kUuidOffset = 8;
constexpr size_t kTypeAndLengthSize = 2;

// A structure's strings end with two zero bytes in a row, as does the reader's supply.
void skipStrings(ByteReader& structures) {
    for (int zeros = 0; zeros < 2;) zeros = structures.u8() == 0 ? zeros + 1 : 0;
}

}  // namespace

Result<SystemUuid> palSysInfoFindUuid(ByteView smbios) {
    if (smbios.empty()) return palFail(PAL_STATUS_NOT_FOUND);
    ByteReader table(smbios);
    if (table.skip(1).u16be() < kFirstVersionWithUuid) return palFail(PAL_STATUS_FAILED);
    const size_t length = table.skip(1).u32();

    // A stated length beyond the supplied bytes is cut to what is there.
    for (ByteReader structures(table.bytes(std::min(length, table.remaining()))); !structures.atEnd();) {
        const uint8_t type = structures.u8();
        const size_t formattedSize = structures.u8();
        // A smaller size would make the subtraction below wrap around.
        if (formattedSize < kTypeAndLengthSize) break;
        ByteReader fields(structures.bytes(formattedSize - kTypeAndLengthSize));
        if (type == kSystemInformation) {
            // The offset counts from the structure's start, and two bytes are already read, so 6
            // are skipped.
            const SystemUuid uuid = fields.skip(kUuidOffset - kTypeAndLengthSize).array<sizeof uuid>();
            if (!fields.ok()) break;
            return uuid;
        }
        skipStrings(structures);
    }
    return palFail(PAL_STATUS_FAILED);
}

}  // namespace ksr
