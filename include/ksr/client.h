/*
 * Kestrune fingerprint library: clients and their parameters.
 *
 * A client owns the sensors, matchers and databases that are opened on it. Every function that takes one answers
 * KSR_STATUS_UNKNOWN_CLIENT for a handle that is not a client, and KSR_STATUS_CLIENT_CLOSING during its destruction.
 */
#ifndef KSR_CLIENT_H
#define KSR_CLIENT_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/** The parameters of a client, with their defaults. A capture reads them when it starts. */
typedef enum KsrParameterId {
    KSR_PARAM_WRITE_CAPTURE_FILE = 1, /**< 0. 1 writes a capture file of every capture. */
    KSR_PARAM_STORED_2 = 2,           /**< 0. The STORED parameters are kept, and steer nothing. */
    KSR_PARAM_SAVE_IMAGE = 3,         /**< 1. Saves each image as a bitmap, if the capture has a path prefix. */
    KSR_PARAM_SAVE_RAW_DATA = 4,      /**< 1. The same for the lines as the sensor sent them. */
    KSR_PARAM_STORED_5 = 5,           /**< 0. */
    KSR_PARAM_MATCHER_6 = 6,          /**< 4. The MATCHER parameters go to the open matchers, and are read from them. */
    KSR_PARAM_MATCHER_7 = 7,          /**< 0. */
    KSR_PARAM_MATCHER_8 = 8,          /**< 0. */
    KSR_PARAM_MATCHER_9 = 9,          /**< 0. */
    KSR_PARAM_PROGRESS_IMAGES = 10,   /**< 1. The workflows hand each captured image to their progress callback. */
    KSR_PARAM_MATCHER_11 = 11,        /**< 0. */
    KSR_PARAM_ENROLL_CAPTURES = 12,   /**< 12. The most captures of an enrolment; also a matcher parameter. */
    KSR_PARAM_IGNORED = 13,           /**< Setting it does nothing, and it reads 0. */
    KSR_PARAM_STORED_14 = 14,         /**< 1. */
    KSR_PARAM_ACCURACY = 15,          /**< 100000. Goes to the open matchers; see ksrMatcherSetAccuracy. */
    KSR_PARAM_CAPTURE_MODE = 16,      /**< -1, the sensor's own mode; or 0 to 4. */
    KSR_PARAM_STORED_17 = 17,         /**< 5000. */
    KSR_PARAM_CAPTURE_BUFFER_SIZE = 18,   /**< 0. Bytes, 84097 to 0xFFFFF; read when a sensor is opened. */
    KSR_PARAM_CAPTURE_BUFFER_COUNT = 19,  /**< 0. 1 to 11; read when a sensor is opened. */
    KSR_PARAM_IMAGE_DETAILS = 20,         /**< 0. 1 keeps a record of the reconstruction with each image. */
    KSR_PARAM_ENROLL_UNUSABLE_LIMIT = 21, /**< 6. Unusable swipes, before any usable one, that end an enrolment. */
    KSR_PARAM_STORED_22 = 22,             /**< 3. */
    KSR_PARAM_KEEP_DISCARDED = 23,        /**< 0. Bit 0 delivers images that the imager would discard. */
    KSR_PARAM_LAST = 23
} KsrParameterId;

/** The levels of ksrMatcherSetAccuracy, which set KSR_PARAM_ACCURACY to 10000, 100000 and 1000000. */
typedef enum KsrAccuracyLevel {
    KSR_ACCURACY_LEVEL_1 = 1,
    KSR_ACCURACY_LEVEL_2 = 2,
    KSR_ACCURACY_LEVEL_3 = 3
} KsrAccuracyLevel;

/**
 * Makes a client, which lives until ksrClientDestroy or ksrShutdown. Blocks for up to 15 s.
 *
 * @return 0; KSR_STATUS_NO_SYSTEM; PAL_STATUS_NOT_INITIALIZED when `client` is NULL; PAL_STATUS_TIMEOUT;
 *         KSR_STATUS_CLIENT_CREATE_FAILED.
 */
PalStatus KSR_CALL ksrClientCreateSys(KsrSystem* system, KsrHandle* client);

/**
 * Closes the client's matchers, databases and sensors, in that order, and then the client. Blocks for up to 5 s; after
 * PAL_STATUS_TIMEOUT the destruction goes on by itself. From a callback on the service thread, which would have to do
 * the work, it answers PAL_STATUS_TIMEOUT at once, and the client is destroyed once the callback has returned.
 */
PalStatus KSR_CALL ksrClientDestroy(KsrHandle client);

/** Sets a KsrParameterId. PAL_STATUS_INVALID_PARAMETER for an id that is none. */
PalStatus KSR_CALL ksrSetParam(KsrHandle client, uint32_t id, int32_t value);

/** Reads a KsrParameterId. PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_INVALID_PARAMETER for an id that is none. */
PalStatus KSR_CALL ksrGetParam(KsrHandle client, uint32_t id, int32_t* value);

/**
 * Sets the KsrAccuracyLevel of the client's matchers, and keeps it in each open sensor that holds a database (it then
 * blocks). A higher level is stricter on engine M3 but more lenient on engine M1. Other clients' matchers keep their
 * own.
 *
 * @return 0; PAL_STATUS_INVALID_PARAMETER for another level.
 */
PalStatus KSR_CALL ksrMatcherSetAccuracy(KsrHandle client, uint32_t level);

KSR_END_DECLS

#endif
