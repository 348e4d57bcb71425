/*
 * Kestrune fingerprint library: capturing a fingerprint.
 *
 * A capture tells the sensor's callbacks how it goes (ksr/events.h): KSR_EVENT_SWIPE_REQUESTED once; then
 * KSR_EVENT_FINGER_DOWN and KSR_EVENT_FINGER_UP, where the sensor can tell; and KSR_EVENT_IMAGE_READY or
 * KSR_EVENT_CAPTURE_ERROR. A touch that is no swipe is passed over, and the capture goes on waiting, without a limit.
 */
#ifndef KSR_CAPTURE_H
#define KSR_CAPTURE_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/**
 * The end of a capture, on the service thread and after its last event. With status 0, `image` belongs to the
 * application, which frees it with ksrHandleDestroy; otherwise it is 0. The callback may start the next capture, but
 * must not make blocking calls.
 */
typedef void(KSR_CALL* KsrCompletionCallback)(KsrHandle image, PalStatus status, void* context);

/**
 * Starts a capture with the client's present parameters, and returns at once. If it succeeds, the callback is called
 * exactly once, at the latest when the sensor is closed: with KSR_STATUS_CAPTURE_STOPPED after an abort, a close or a
 * suspend, and with another failure when the sensor fails or is unplugged.
 *
 * A `pathPrefix` asks for debug files, which hold the fingerprint in the clear: see KSR_PARAM_SAVE_IMAGE,
 * KSR_PARAM_SAVE_RAW_DATA and KSR_PARAM_WRITE_CAPTURE_FILE. Usually it is NULL.
 *
 * @return 0; the sensor's check; PAL_STATUS_NULL_ARGUMENT; KSR_STATUS_SENSOR_NOT_READY; PAL_STATUS_ALREADY_QUEUED while
 *         the device captures for anyone; PAL_STATUS_INVALID_PARAMETER for a client parameter that is out of range, or
 *         a sensor that cannot capture before it has an owner.
 */
PalStatus KSR_CALL ksrSensorGetFingerprintAsyncA(KsrHandle sensor, KsrCompletionCallback callback, void* context,
                                                 const char* pathPrefix);
/** The same with a wide prefix. One that does not fit 259 characters of 8-bit text asks for no files. */
PalStatus KSR_CALL ksrSensorGetFingerprintAsyncW(KsrHandle sensor, KsrCompletionCallback callback, void* context,
                                                 const KsrWideChar* pathPrefix);

/**
 * Aborts the sensor's capture, if it has one, and blocks until its callback has returned. A capture that waits in
 * capture mode 3 on a Sorvix sensor ends with PAL_STATUS_OS_ERROR in place of KSR_STATUS_CAPTURE_STOPPED.
 *
 * @return 0; the sensor's check; PAL_STATUS_TIMEOUT after 5 s, when the abort still takes its course.
 */
PalStatus KSR_CALL ksrSensorAbortFingerprint(KsrHandle sensor);

KSR_END_DECLS

#endif
