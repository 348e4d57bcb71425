/*
 * Kestrune fingerprint library: starting and stopping, and releasing what the library handed out.
 *
 * Unless its comment says otherwise, every function of the library may be called from any thread. A function that is
 * said to block waits for the library's service thread, so it must not be called from a callback: callbacks run on that
 * thread, and the call would sit out its time-out and give PAL_STATUS_TIMEOUT.
 */
#ifndef KSR_SYSTEM_H
#define KSR_SYSTEM_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

typedef enum KsrStartupFlags {
    /** Start no service thread. The library then works, and calls back, only inside its blocking calls. */
    KSR_STARTUP_NO_SERVICE_THREAD = 0x00000001,
    /** The service thread looks for work every millisecond instead of sleeping until there is some. */
    KSR_STARTUP_EAGER_SERVICE_THREAD = 0x08000000
} KsrStartupFlags;

/** Overrides for every sensor. A word that is 0 leaves the matter to the settings and the sensor. */
typedef struct KsrStartupConfig {
    uint32_t swipeSpeed;
    uint32_t sensorClock;
    uint32_t flexId;
} KsrStartupConfig;

/**
 * Starts the library. A process has one system at a time. Blocks; not to be called from DllMain.
 *
 * @param system  Receives the system, or NULL on failure, which leaves nothing behind. End it with ksrShutdown.
 * @param flags   KsrStartupFlags, or 0.
 * @param config  Copied; may be NULL.
 * @return 0; PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_ALREADY_QUEUED while a system runs; or the status of the step that
 *         failed. A start-up that failed while a thread of the library did not stop leaves that to the next one, which
 *         first takes the rest down, as ksrShutdown would, or answers PAL_STATUS_SHUTDOWN_FAILED while it still cannot.
 */
PalStatus KSR_CALL ksrStartup(KsrSystem** system, uint32_t flags, const KsrStartupConfig* config);

/**
 * Destroys every client, stops the library's threads and frees every object that still has a handle. Calls that other
 * threads begin from the moment it begins fail: on the system with KSR_STATUS_NO_SYSTEM, and on a client or on the
 * sensors, matchers and database objects that it holds with KSR_STATUS_CLIENT_CLOSING, until their handles are gone. A
 * call that was already under way may finish. Blocks: for up to 5 s while the clients are destroyed together, then up
 * to 25 s each for the database worker and for the service thread to stop. Call it before unloading the library, and
 * not from DllMain.
 *
 * @return 0; KSR_STATUS_NO_SYSTEM; PAL_STATUS_SHUTDOWN_FAILED when a step failed. The system is gone whatever the
 *         result, with two exceptions that free nothing and may be tried again: a call from a callback (on any thread,
 *         the replay of ksrClientEventsAddCallback and a workflow's progress callback included), which fails at once,
 * and a callback or a database operation that does not end within 25 s. The library must not be unloaded after those.
 */
PalStatus KSR_CALL ksrShutdown(KsrSystem* system);

/**
 * Releases an image, a template or match results. A call that is still using the object finishes undisturbed.
 *
 * @return 0; PAL_STATUS_INVALID_HANDLE for 0; PAL_STATUS_INVALID_PARAMETER for an unknown handle, or one of a kind that
 *         has a close function of its own; PAL_STATUS_OS_ERROR when the library is not running.
 */
PalStatus KSR_CALL ksrHandleDestroy(KsrHandle handle);

/** Frees a buffer that the library allocated for the caller, also after ksrShutdown. NULL is allowed. Returns 0. */
PalStatus KSR_CALL ksrBufferFree(void* buffer);

KSR_END_DECLS

#endif
