#include "ksr/system.h"

#include "core/caller_buffer.h"
#include "core/handle_table.h"
#include "ksr/api/exported.h"
#include "ksr/api/startup.h"

using namespace ksr;

PalStatus ksrStartup(KsrSystem** system, uint32_t flags, const KsrStartupConfig* config) {
    return exported([&] {
        if (!system) return palFail(PAL_STATUS_NULL_ARGUMENT);
        *system = nullptr;
        const KsrStartupConfig given = config ? *config : KsrStartupConfig{};
        const KsrStartupEntry tags[] = {{KSR_STARTUP_SWIPE_SPEED, &given.swipeSpeed},
                                        {KSR_STARTUP_SO_CLOCK, &given.sensorClock},
                                        {KSR_STARTUP_FLEX_ID, &given.flexId}};
        PAL_TRY_ASSIGN(*system, ksrStartupInternal(flags, tags));
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrShutdown(KsrSystem* system) {
    return exported([&] { return ksrShutdownInternal(system); });
}

PalStatus ksrHandleDestroy(KsrHandle handle) {
    return exported([&] { return ksrSafeRemoveAnyHandle(handle); });
}

PalStatus ksrBufferFree(void* buffer) {
    return exported([&] { freeCallerBuffer(buffer); });
}
