#include "pal/machine_identity.h"

#include <windows.h>

namespace ksr {
namespace {

constexpr DWORD kSmbiosProvider = 'R' << 24 | 'S' << 16 | 'M' << 8 | 'B';

Result<Bytes> palSysInfoReadSmbios() {
    Bytes table(GetSystemFirmwareTable(kSmbiosProvider, 0, nullptr, 0));
    if (table.empty()) return palFail(PAL_STATUS_NOT_FOUND);
    if (GetSystemFirmwareTable(kSmbiosProvider, 0, table.data(), static_cast<DWORD>(table.size())) != table.size()) {
        return palFail(PAL_STATUS_SIZE_MISMATCH);
    }
    return table;
}

}  // namespace

Result<SystemUuid> palSysInfoGetSystemUuid() {
    PAL_TRY_ASSIGN(const Bytes table, palSysInfoReadSmbios());
    return palSysInfoFindUuid(table);
}

}  // namespace ksr
