/* Kestrune fingerprint library: results. */
#ifndef KSR_STATUS_H
#define KSR_STATUS_H

#include <stdint.h>

/**
 * The result of nearly every call; 0 is success.
 *
 * All layers share one space of numbers, and a status travels upwards unchanged. Applications rely on the numbers, so
 * they never change, and a few of them have more than one name and meaning.
 */
#ifdef __cplusplus
enum PalStatus : uint32_t {
#else
typedef uint32_t PalStatus;
enum {
#endif
    /* The platform */
    PAL_STATUS_SUCCESS = 0,
    PAL_STATUS_OUT_OF_MEMORY = 2,       /**< An allocation failed. */
    PAL_STATUS_ENTRY_NOT_FOUND = 3,     /**< No entry of a list matches. */
    PAL_STATUS_INVALID_HANDLE = 4,      /**< The handle or record is null, stale or of another kind. */
    PAL_STATUS_SIZE_MISMATCH = 5,       /**< A buffer's size does not fit the data. */
    PAL_STATUS_NOT_SUPPORTED = 6,       /**< The operation, algorithm or system is not supported. */
    PAL_STATUS_FAILED = 7,              /**< A failure that has no status of its own. */
    PAL_STATUS_NOT_INITIALIZED = 13,    /**< A context does not exist; also a null out-argument of some calls. */
    PAL_STATUS_NULL_RECORD = 14,        /**< The sensor record is null. */
    PAL_STATUS_INVALID_PARAMETER = 17,  /**< An argument is out of range. */
    PAL_STATUS_SENSOR_NOT_FOUND = 19,   /**< No such sensor is attached. */
    PAL_STATUS_DEVICE_OPEN_FAILED = 22, /**< The sensor's transport could not be opened. */
    PAL_STATUS_WINDOW_CLASS_FAILED = 23,
    PAL_STATUS_DEVICE_IO_FAILED = 26,
    PAL_STATUS_EVENT_CREATE_FAILED = 27,
    PAL_STATUS_EVENT_SET_FAILED = 28,
    PAL_STATUS_EVENT_RESET_FAILED = 29,
    PAL_STATUS_EVENT_CLOSE_FAILED = 30,
    PAL_STATUS_MUTEX_RELEASE_FAILED = 32,
    PAL_STATUS_HANDLE_CLOSE_FAILED = 33,
    PAL_STATUS_TIMEOUT = 34, /**< A wait ran out. */
    PAL_STATUS_WAIT_FAILED = 35,
    PAL_STATUS_WAIT_ABANDONED = 36,
    PAL_STATUS_THREAD_START_FAILED = 37,
    PAL_STATUS_NULL_ARGUMENT = 40, /**< A required pointer is null. */
    PAL_STATUS_NULL_OUT_ARGUMENT = 44,
    PAL_STATUS_ALREADY_QUEUED = 46,   /**< The same work is already queued, or a capture holds the sensor. */
    PAL_STATUS_OS_ERROR = 54,         /**< A call to the operating system failed. */
    PAL_STATUS_BAD_LOCATOR = 60,      /**< A locator lacks the "//" after its scheme. */
    PAL_STATUS_NOT_FOUND = 77,        /**< The object does not exist. */
    PAL_STATUS_TAG_NOT_FOUND = 79,    /**< No entry has that tag. */
    PAL_STATUS_VERIFY_FAILED = 82,    /**< A signature or check does not verify. */
    PAL_STATUS_OPEN_FAILED = 207,     /**< A settings key or a file could not be opened. */
    PAL_STATUS_SHUTDOWN_FAILED = 208, /**< A step of shutting down failed; the rest still ran. */
    PAL_STATUS_WRITE_FAILED = 218,
    PAL_STATUS_READ_FAILED = 219,
    PAL_STATUS_RESTART_FAILED = 360, /**< The device could not be restarted. */
    PAL_STATUS_PIPE_FAILED = 511,    /**< A named pipe failed. */

    /* The system, clients and sensor handles */
    KSR_STATUS_UNKNOWN_SENSOR = 14,   /**< The handle is not an open sensor. */
    KSR_STATUS_UNKNOWN_CLIENT = 16,   /**< The handle is not a client. */
    KSR_STATUS_SENSOR_NOT_OPEN = 200, /**< The sensor's device has gone. */
    KSR_STATUS_SENSOR_CLOSE_FAILED = 211,
    KSR_STATUS_CLIENT_CREATE_FAILED = 212,
    KSR_STATUS_CLIENT_CLOSING = 214,
    KSR_STATUS_CLOSING = 215,   /**< The sensor or matcher is being closed. */
    KSR_STATUS_NO_SYSTEM = 216, /**< The system pointer is null or no longer running. */
    KSR_STATUS_IDLE = 217,      /**< A service had nothing to do. Never returned to an application. */
    KSR_STATUS_COMMAND_NOT_SUPPORTED = 221,
    KSR_STATUS_SENSOR_NOT_READY = 358, /**< The sensor is still being initialised. */

    /* Sensor control and the sensor's firmware */
    KSR_STATUS_CANCELLED = 1,            /**< The work was called off, or a command ended without a reply. */
    KSR_STATUS_UNKNOWN_SENSOR_TYPE = 20, /**< The sensor reports no type. */
    KSR_STATUS_BAD_COMMAND = 42,         /**< The firmware lacks the command, or the patch that it is about. */
    KSR_STATUS_BAD_COMMAND_PARAMETER = 43,
    KSR_STATUS_COMMAND_REJECTED = 44, /**< The firmware refused the command's data. */
    KSR_STATUS_SENSOR_BUSY = 46,
    KSR_STATUS_BAD_LENGTH = 49,     /**< A command, a reply or a read is not as long as it must be. */
    KSR_STATUS_FIRMWARE_ERROR = 52, /**< A failure of the firmware that has no status of its own. */
    KSR_STATUS_DATA_UNDER_WAY = 90, /**< A read has begun to fill. Never returned to an application. */
    KSR_STATUS_NO_VERSION = 202,    /**< The firmware's version is not known, or has nowhere to go. */
    KSR_STATUS_TRANSFER_PENDING = 203,
    KSR_STATUS_TRANSFER_FLUSHED = 205,
    KSR_STATUS_MATCH_NOT_CONFIRMED = 367, /**< The sensor refused a secure command for good; a new key will not help. */
    KSR_STATUS_COMMAND_NOT_ALLOWED = 370, /**< Not in the sensor's security mode. */
    KSR_STATUS_PATCH_REJECTED = 373,
    KSR_STATUS_SENSOR_STREAMING = 380, /**< The sensor is still sending fingerprint data. */
    KSR_STATUS_OWNERSHIP_EXHAUSTED = 381,
    KSR_STATUS_PATCH_NOT_ACCEPTED_YET = 389,
    KSR_STATUS_SENSOR_TRY_LATER = 512,
    KSR_STATUS_SENSOR_FAILED = 513,   /**< The device failed, and waits to be restarted. */
    KSR_STATUS_SENSOR_UNOWNED = 529,  /**< With the ready event: the sensor waits for an owner. */
    KSR_STATUS_NO_WOE_BLOCK = 1001,   /**< There are no wake-on-event parameters to send. */
    KSR_STATUS_DEVICE_CLOSED = 10001, /**< The device was closed under a command. */
    /* Failures that only the firmware tells apart, each named by its status word. */
    KSR_STATUS_FIRMWARE_0407 = 47,
    KSR_STATUS_FIRMWARE_0430 = 365,
    KSR_STATUS_FIRMWARE_0451 = 366,
    KSR_STATUS_FIRMWARE_0457 = 368,

    /* The sensor's flash */
    KSR_STATUS_FLASH_MISMATCH = 8,      /**< A pre-boot image differs from what was written, or from its checksums. */
    KSR_STATUS_FLASH_NOT_FORMATTED = 9, /**< The flash does not begin with a pre-boot image's header. */
    KSR_STATUS_NO_FLASH = 83,
    KSR_STATUS_PARTITION_FULL = 369,
    KSR_STATUS_PARTITION_CORRUPT = 374, /**< The partition table lacks an entry, or points outside itself. */
    KSR_STATUS_AREA_NOT_OPEN = 375,
    KSR_STATUS_FOREIGN_BACKUP = 377, /**< The image holds the keys of another sensor or owner. */

    /* The secure channel and ownership */
    KSR_STATUS_SECURITY_FAILED = 372, /**< With the ready event: the sensor's keys or its channel did not check out. */
    KSR_STATUS_CHANNEL_SETUP_FAILED = 383,
    KSR_STATUS_CHANNEL_NOT_ESTABLISHED = 384,
    KSR_STATUS_CHANNEL_ALERT_RECEIVED = 385, /**< The sensor has ended the session. */
    KSR_STATUS_CHANNEL_UNEXPECTED_MESSAGE = 386,
    KSR_STATUS_CHANNEL_BAD_MAC = 387,
    KSR_STATUS_CHANNEL_MALFORMED = 388,
    KSR_STATUS_CHANNEL_FAILED = 390,   /**< The session failed earlier, and carries no more commands. */
    KSR_STATUS_KEY_NOT_IN_FLASH = 391, /**< Only in the event log. */

    /* Capture and reconstruction */
    KSR_STATUS_CAPTURE_STOPPED = 501, /**< The capture was aborted. */
    KSR_STATUS_IMAGE_COMPLETE = 201,  /**< The imager has finished. Never returned to an application. */

    /* Capture files. Never returned to an application. */
    FCL_STATUS_MISFIT = 2, /**< A record has a length that its type never has, or lacks its other half. */
    FCL_STATUS_END_OF_FILE = 3,
    FCL_STATUS_TOO_SHORT = 3, /**< A record is too short for its item. */
    FCL_STATUS_MALFORMED = 220,
    FCL_STATUS_NO_SUCH_ITEM = 531,

    /* Matchers */
    KSR_STATUS_UNKNOWN_MATCHER = 13,     /**< The handle is not an open matcher. */
    KSR_STATUS_IMAGE_UNUSABLE = 200,     /**< An engine cannot use the image. Applications see 306 instead. */
    KSR_STATUS_COMPARISON_FAILED = 302,  /**< A template could not be read or compared. */
    KSR_STATUS_NO_TEMPLATE_MADE = 303,   /**< The image alone does not give a template. */
    KSR_STATUS_ENROLL_FAILED = 304,      /**< The images do not agree, or the engine failed. */
    KSR_STATUS_IMAGE_REJECTED = 306,     /**< The image cannot be used for enrolment; offer another. */
    KSR_STATUS_TEMPLATE_COMPLETE = 400,  /**< Enrolment status word: the template is ready. */
    KSR_STATUS_TEMPLATE_FAILED = 401,    /**< Enrolment status word: the engine failed this image. */
    KSR_STATUS_MORE_IMAGES_NEEDED = 402, /**< Enrolment status word: offer another image. */

    /* The database */
    DSS_STATUS_BAD_DATA = 54, /**< A stored item has the wrong check value, or a form that the call cannot read. */
    DSS_STATUS_BAD_LOCATOR = 60,
    DSS_STATUS_NO_MORE_USERS = 65,
    DSS_STATUS_NO_MORE_ITEMS = 66, /**< There is no further template, or no such template. */
    DSS_STATUS_UNKNOWN_USER = 70,
    DSS_STATUS_UNKNOWN_DATABASE = 71,
    DSS_STATUS_UNKNOWN_TEMPLATE = 72,
    DSS_STATUS_TAG_EXISTS = 74,
    DSS_STATUS_NO_MORE_STORAGES = 77,
    DSS_STATUS_NO_VOLUME = 80,       /**< The locator's scheme is unknown, or the volume is no longer mounted. */
    DSS_STATUS_BAD_RECORD = 87,      /**< An item file is not a list of items. */
    DSS_STATUS_FEATURES_IN_USE = 89, /**< The application storage "FEATURES" is already open. */
    DSS_STATUS_KEY_MISMATCH = 320,   /**< The application storage was made under another key. */

    /* The database's volume */
    FSS_STATUS_INCONSISTENT = 54,
    FSS_STATUS_SHORT_READ = 55,
    FSS_STATUS_VERIFY_FAILED = 84, /**< What was programmed reads back different. */
    FSS_STATUS_BAD_VERSION = 85,
    FSS_STATUS_BAD_SIZE = 86, /**< No volume has the size of this flash. */
    FSS_STATUS_VOLUME_FULL = 392,
    FSS_STATUS_EXISTS = 393,
    FSS_STATUS_BAD_NAME = 394,
    FSS_STATUS_NO_PARENT = 395,
    FSS_STATUS_NO_ROOT = 396,
    FSS_STATUS_NOT_FOUND = 397,
    FSS_STATUS_TOO_MANY_OPEN = 398,
    FSS_STATUS_FILE_OPEN = 399,
    FSS_STATUS_BAD_MODE = 400,
    FSS_STATUS_BAD_CHECK = 401, /**< A page is damaged. */
    FSS_STATUS_NO_SYSTEM_FILE = 402,
    FSS_STATUS_BAD_SYSTEM_FILE = 403,
    FSS_STATUS_NOT_EMPTY = 404,
    FSS_STATUS_BAD_HEADER = 406, /**< The medium does not hold a volume. */

    /* Workflows */
    KSR_STATUS_BAD_PACKED_TEMPLATE = 54, /**< A stored template is malformed, or needs a sensor that protects. */
    KSR_STATUS_NO_SUCH_USER = 65,
    KSR_STATUS_NO_MATCH = 65,       /**< What a progress callback sees where the call returns 362 or 363. */
    KSR_STATUS_NO_SUCH_FINGER = 66, /**< The user has no such template. */
    KSR_STATUS_NOT_PACKED = 66,     /**< One of the user's templates was not stored by a workflow. */
    KSR_STATUS_ALREADY_ENROLLED = 88,
    KSR_STATUS_POOR_SWIPE = 308,
    KSR_STATUS_SENSOR_LOST = 360, /**< The sensor is away, or did not come back in working order. */
    KSR_STATUS_WORKFLOW_CANCELLED = 361,
    KSR_STATUS_NOT_IDENTIFIED = 362,
    KSR_STATUS_NOT_VERIFIED = 363,
    KSR_STATUS_NO_SUCH_PAYLOAD = 371, /**< The finger matched, but its payload has no entry under that key. */
    KSR_STATUS_BAD_EXPORT = 373,      /**< An exported template is not as this library made it. */
    KSR_STATUS_NOT_AUTHORIZED = 510,  /**< The user was not verified just now, or the data given is not theirs. */
    KSR_STATUS_TOO_MANY_POOR_SWIPES = 515,

    /* Credentials */
    KSR_STATUS_SERVICE_UNREACHABLE = 514,     /**< The service that provisions one-time passwords did not answer. */
    KSR_STATUS_SERVICE_EXCHANGE_FAILED = 526, /**< Any other failure of HTTPS, or bad base64. */
    KSR_STATUS_SERVICE_BAD_REPLY = 527,
    KSR_STATUS_SERVICE_REQUEST_NOT_BUILT = 528,
    /* The service's refusals, each named by its reason code. */
    KSR_STATUS_SERVICE_REASON_4E00 = 517,
    KSR_STATUS_SERVICE_REASON_4E01 = 518,
    KSR_STATUS_SERVICE_REASON_4E02 = 519,
    KSR_STATUS_SERVICE_REASON_4E03 = 520,
    KSR_STATUS_SERVICE_REASON_4E04 = 521,
    KSR_STATUS_SERVICE_REASON_4E09 = 522,
    KSR_STATUS_SERVICE_REASON_4E0D = 523,
    KSR_STATUS_SERVICE_REASON_4E0A = 524,
    KSR_STATUS_SERVICE_REASON_4E10 = 525,
};

#endif
