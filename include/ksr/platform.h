/* Kestrune fingerprint library: locks, threads and text. These work whether or not the library has been started. */
#ifndef KSR_PLATFORM_H
#define KSR_PLATFORM_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/** A lock that the thread which holds it may take again. Where one is passed, null gives PAL_STATUS_INVALID_HANDLE. */
typedef struct PalCriticalSectionObject* PalCriticalSection;

/**
 * Makes a lock, which the caller releases with palCriticalSectionFree. Any thread.
 *
 * Returns PAL_STATUS_NOT_INITIALIZED when `section` is null, or PAL_STATUS_OUT_OF_MEMORY.
 */
PalStatus KSR_CALL palCriticalSectionInitialize(PalCriticalSection* section);

/** Destroys a lock that no thread holds or waits for. */
PalStatus KSR_CALL palCriticalSectionFree(PalCriticalSection section);

/** Takes the lock, waiting for as long as another thread holds it. */
PalStatus KSR_CALL palCriticalSectionAcquire(PalCriticalSection section);

/** Undoes one palCriticalSectionAcquire, on the thread that made it. */
PalStatus KSR_CALL palCriticalSectionRelease(PalCriticalSection section);

/** The record of a thread. */
typedef struct PalSyncObject {
    char* name;   /**< Null. */
    void* handle; /**< On Windows the thread's handle, to wait for and to close; elsewhere opaque. */
} PalSyncObject;

typedef unsigned(KSR_THREAD_CALL* PalThreadRoutine)(void* argument);

/**
 * Starts a thread that runs `routine`. Any thread. The record is the library's memory, and is never freed.
 *
 * A `stackSize` of 0 is the system's default. `flags` are those of _beginthreadex on Windows, and 0 elsewhere.
 *
 * Returns PAL_STATUS_INVALID_PARAMETER when `routine`, `thread` or `threadId` is null, or
 * PAL_STATUS_THREAD_START_FAILED.
 */
PalStatus KSR_CALL palThreadBegin(uint32_t stackSize, PalThreadRoutine routine, void* argument, uint32_t flags,
                                  PalSyncObject** thread, uint32_t* threadId);

/** The number of bytes before the terminator; 0 for null. Any thread. */
uint32_t KSR_CALL palStrlen(const char* text);

KSR_END_DECLS

#endif
