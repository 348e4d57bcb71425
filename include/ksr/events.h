/*
 * Kestrune fingerprint library: events.
 *
 * A client's callbacks hear of sensors coming and going; a sensor's callbacks hear how its captures progress. They run
 * on the service thread, in the order of their registration, and must not make blocking calls. A callback may add and
 * remove callbacks, itself included.
 */
#ifndef KSR_EVENTS_H
#define KSR_EVENTS_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

typedef enum KsrEventId {
    /* To a client. The data is the device path with its terminator, unless it says otherwise. */
    KSR_EVENT_SENSOR_DETACHED = 1,
    KSR_EVENT_SENSOR_ATTACHED = 2,
    KSR_EVENT_SENSOR_READY = 3, /**< It can be opened. The status is 0, or 372 or 529 if it cannot work securely. */
    KSR_EVENT_SENSOR_INIT_FAILED = 4,
    KSR_EVENT_ALL_SENSORS_READY = 9, /**< The data is their number as a uint32_t, which may be 0. */

    /* To a sensor. */
    KSR_EVENT_IMAGE_READY = 5, /**< `data` points nowhere: it is the image handle that the capture completes with. */
    KSR_EVENT_RAW_DATA_READY = 6,
    KSR_EVENT_CAPTURE_ERROR = 7,
    KSR_EVENT_SWIPE_REQUESTED = 8,
    KSR_EVENT_FINGER_DOWN = 11,
    KSR_EVENT_FINGER_UP = 20,
    KSR_EVENT_CAPTURE_NOTICE = 33 /**< Reserved; never sent. */
} KsrEventId;

/** An event and its data belong to the library, and are valid only during the callback. */
typedef struct KsrEvent {
    uint32_t id; /**< KsrEventId */
    uint32_t status;
    uint32_t dataSize; /**< in bytes */
    void* data;
} KsrEvent;

/** `source` is the client or sensor that the callback was registered on. */
typedef void(KSR_CALL* KsrEventCallback)(KsrHandle source, void* context, const KsrEvent* event);

/**
 * Registers a callback on a client. Before this returns, and on the calling thread, the callback hears of the sensors
 * that are already attached and ready; those events have status 0, also for a sensor without an owner. It waits for the
 * service thread, but may be called from a callback.
 *
 * @return 0; the client's check; PAL_STATUS_NULL_ARGUMENT.
 */
PalStatus KSR_CALL ksrClientEventsAddCallback(KsrHandle client, KsrEventCallback callback, void* context);

/**
 * Removes every registration with that callback and context; none is no error. It waits for a call that is running on
 * another thread, so that the context may be freed afterwards.
 *
 * @return 0; the client's check; PAL_STATUS_NULL_ARGUMENT.
 */
PalStatus KSR_CALL ksrClientEventsRemoveCallback(KsrHandle client, KsrEventCallback callback, void* context);

/** Registers a callback on a sensor until it is closed. 0; the sensor's check; PAL_STATUS_NULL_ARGUMENT. */
PalStatus KSR_CALL ksrSensorEventsAddCallback(KsrHandle sensor, KsrEventCallback callback, void* context);

/** As ksrClientEventsRemoveCallback. */
PalStatus KSR_CALL ksrSensorEventsRemoveCallback(KsrHandle sensor, KsrEventCallback callback, void* context);

/** The event's id; 0 for NULL. */
uint32_t KSR_CALL ksrEventGetId(const KsrEvent* event);
/** The event's status; 0 for NULL. */
uint32_t KSR_CALL ksrEventGetStatus(const KsrEvent* event);
/** The size of the event's data; 0 for NULL. */
uint32_t KSR_CALL ksrEventGetDataSize(const KsrEvent* event);
/** The event's data, not a copy; NULL for NULL. */
void* KSR_CALL ksrEventGetData(const KsrEvent* event);

/**
 * A terminated copy of the event's data, which the caller frees with ksrEventFreeDataString. NULL when there is no
 * event, no data, or a handle in place of data.
 */
char* KSR_CALL ksrEventGetDataStringA(const KsrEvent* event);
/** The same as wide text. */
KsrWideChar* KSR_CALL ksrEventGetDataStringW(const KsrEvent* event);
/** Frees such a copy. NULL is allowed. Returns 0. */
PalStatus KSR_CALL ksrEventFreeDataString(void* text);

KSR_END_DECLS

#endif
