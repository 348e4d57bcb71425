// Memory, locks and events that processes share by name. An object lives until its last user has destroyed its own
// end; creating one that exists opens it as it is. With an empty name it is private. Any thread; null means failure.
//
// On Windows every account may use a named object, elsewhere those who share $KSR_HOME. Waits are in real time.
#pragma once

#include <memory>
#include <string>

#include "pal/bytes.h"
#include "pal/clock.h"
#include "pal/result.h"

namespace ksr {

class PalSharedMemory {
public:
    virtual ~PalSharedMemory() = default;
    // Zero at first, and valid while this object lives.
    virtual ByteSpan bytes() = 0;
};

std::unique_ptr<PalSharedMemory> palSharedMemoryCreate(const std::string& name, uint32_t size);
// Maps the first `size` bytes.
std::unique_ptr<PalSharedMemory> palSharedMemoryOpen(const std::string& name, uint32_t size);

class PalSharedLock {
public:
    virtual ~PalSharedLock() = default;
    // Success or PAL_STATUS_TIMEOUT. PAL_STATUS_WAIT_ABANDONED also takes a mutex: its holder has ended.
    virtual PalStatus wait(Millis timeout) = 0;
    // PAL_STATUS_MUTEX_RELEASE_FAILED for another thread's mutex, PAL_STATUS_FAILED for a semaphore that is free.
    virtual PalStatus release() = 0;
};

// The thread that holds a mutex may take it again, and must release it before destroying it.
std::unique_ptr<PalSharedLock> palMutexCreate(bool initialOwner, const std::string& name);
// A semaphore counts to 1, and any thread may release it.
std::unique_ptr<PalSharedLock> palSemaphoreCreate(const std::string& name, bool free);
std::unique_ptr<PalSharedLock> palSemaphoreOpen(const std::string& name);

class PalSharedEvent {
public:
    virtual ~PalSharedEvent() = default;
    virtual PalStatus wait(Millis timeout) = 0;
    virtual PalStatus set() = 0;
    virtual PalStatus reset() = 0;
};

std::unique_ptr<PalSharedEvent> palEventCreateEx(bool manualReset, bool signalled, const std::string& name);
std::unique_ptr<PalSharedEvent> palEventOpen(const std::string& name);

}  // namespace ksr
