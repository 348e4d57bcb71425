// Which machine this is. Secrets are sealed to it, so it must stay the same for as long as the machine does. Any
// thread.
#pragma once

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

using SystemUuid = std::array<uint8_t, 16>;

// On Windows the UUID of the firmware's SMBIOS table, as it is stored there. Elsewhere the 32 hexadecimal digits of
// $KSR_HOME/machine-id or, without that file, of the system's own. PAL_STATUS_NOT_FOUND when there is no source.
Result<SystemUuid> palSysInfoGetSystemUuid();

// Reads a raw table: u8 calling method, u8 major version, u8 minor version, u8 revision, u32 length, the structures.
// PAL_STATUS_FAILED before version 2.1, or without a whole System Information structure.
Result<SystemUuid> palSysInfoFindUuid(ByteView smbios);

}  // namespace ksr
