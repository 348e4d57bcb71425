// Building the system and taking it down again.
#pragma once

#include <span>

#include "core/system.h"

namespace ksr {

// The running system if `system` is it, else KSR_STATUS_NO_SYSTEM. The pointer itself is never followed.
Result<std::shared_ptr<KsrSystem>> ksrRunningSystem(const KsrSystem* system);

enum KsrStartupTag : uint32_t {
    KSR_STARTUP_END = 0,
    // The value of these points to a uint32_t, which is copied.
    KSR_STARTUP_SWIPE_SPEED = 1,
    KSR_STARTUP_SO_CLOCK = 2,
    KSR_STARTUP_FLEX_ID = 3,
    // The value of these is the function itself; see scs/startup_params.h.
    KSR_STARTUP_SIGN_CALLBACK = 4,
    KSR_STARTUP_PUBLIC_KEY_CALLBACK = 5,
};

struct KsrStartupEntry {
    KsrStartupTag tag;
    const void* value;
};

// Of two entries with one tag the later holds. An unknown tag is PAL_STATUS_INVALID_PARAMETER.
Result<KsrSystem*> ksrStartupInternal(uint32_t flags, std::span<const KsrStartupEntry> tags);
PalStatus ksrShutdownInternal(const KsrSystem* system);

}  // namespace ksr
