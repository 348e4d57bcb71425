// The threads that applications start through palThreadBegin. The library's own are std::threads.
#pragma once

#include "ksr/platform.h"
#include "pal/clock.h"
#include "pal/result.h"

namespace ksr {

// Fills in the record, and gives the thread's id.
Result<uint32_t> osThreadBegin(PalSyncObject& thread, uint32_t stackSize, PalThreadRoutine routine, void* argument,
                               uint32_t flags);

bool palThreadIsCurrent(uint32_t threadId);

// Success once the routine has returned, or PAL_STATUS_TIMEOUT.
PalStatus palThreadWait(const PalSyncObject& thread, Millis timeout);

// Frees a record of palThreadBegin. The thread runs on.
void palThreadClose(PalSyncObject* thread);

}  // namespace ksr
