#include "pal/os/thread.h"

#include <process.h>

#include "pal/os/win32/handles.h"

namespace ksr {

Result<uint32_t> osThreadBegin(PalSyncObject& thread, uint32_t stackSize, PalThreadRoutine routine, void* argument,
                               uint32_t flags) {
    unsigned id = 0;
    thread.handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, stackSize, routine, argument, flags, &id));
    if (!thread.handle) return palFail(PAL_STATUS_THREAD_START_FAILED);
    return id;
}

bool palThreadIsCurrent(uint32_t threadId) { return threadId == GetCurrentThreadId(); }

PalStatus palThreadWait(const PalSyncObject& thread, Millis timeout) { return palHandleWait(thread.handle, timeout); }

void palThreadClose(PalSyncObject* thread) {
    CloseHandle(thread->handle);
    delete thread;
}

}  // namespace ksr
