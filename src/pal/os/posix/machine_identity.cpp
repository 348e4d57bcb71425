#include "pal/machine_identity.h"

#include <fstream>

#include "pal/os/posix/home.h"
#include "pal/text.h"

namespace ksr {

// Not the firmware's table, which only the superuser may read.
Result<SystemUuid> palSysInfoGetSystemUuid() {
    using std::filesystem::path;
    for (const path& source : {osHome() / "machine-id", path("/etc/machine-id"), path("/var/lib/dbus/machine-id")}) {
        std::string digits;
        if (!(std::ifstream(source) >> digits)) continue;
        const std::optional<Bytes> id = palFromHex(digits);
        if (!id || id->size() != sizeof(SystemUuid)) return palFail(PAL_STATUS_FAILED);
        return ByteReader(*id).array<sizeof(SystemUuid)>();
    }
    return palFail(PAL_STATUS_NOT_FOUND);
}

}  // namespace ksr
