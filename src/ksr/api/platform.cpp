#include "ksr/platform.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "ksr/api/exported.h"
#include "pal/os/thread.h"

using namespace ksr;

struct PalCriticalSectionObject {
    std::recursive_mutex mutex;
};

PalStatus palCriticalSectionInitialize(PalCriticalSection* section) {
    return exported([&] {
        if (!section) return palFail(PAL_STATUS_NOT_INITIALIZED);
        *section = new PalCriticalSectionObject;
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus palCriticalSectionFree(PalCriticalSection section) {
    return section ? exported([&] { delete section; }) : palFail(PAL_STATUS_INVALID_HANDLE);
}

PalStatus palCriticalSectionAcquire(PalCriticalSection section) {
    return section ? exported([&] { section->mutex.lock(); }) : palFail(PAL_STATUS_INVALID_HANDLE);
}

PalStatus palCriticalSectionRelease(PalCriticalSection section) {
    return section ? exported([&] { section->mutex.unlock(); }) : palFail(PAL_STATUS_INVALID_HANDLE);
}

PalStatus palThreadBegin(uint32_t stackSize, PalThreadRoutine routine, void* argument, uint32_t flags,
                         PalSyncObject** thread, uint32_t* threadId) {
    return exported([&] {
        if (!routine || !thread || !threadId) return palFail(PAL_STATUS_INVALID_PARAMETER);
        *thread = nullptr;
        auto record = std::make_unique<PalSyncObject>();
        PAL_TRY_ASSIGN(*threadId, osThreadBegin(*record, stackSize, routine, argument, flags));
        *thread = record.release();
        return PAL_STATUS_SUCCESS;
    });
}

uint32_t palStrlen(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }
