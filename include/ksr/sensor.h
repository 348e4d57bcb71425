/*
 * Kestrune fingerprint library: sensors.
 *
 * Every function that takes a sensor checks it first: KSR_STATUS_UNKNOWN_SENSOR for a handle that is not an open
 * sensor, KSR_STATUS_CLOSING during its close. A sensor that was unplugged keeps its handle, which must still be
 * closed, and answers KSR_STATUS_SENSOR_NOT_OPEN, or KSR_STATUS_SENSOR_NOT_READY where that is listed.
 */
#ifndef KSR_SENSOR_H
#define KSR_SENSOR_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/** The room for a version text, in characters, terminator included. */
#define KSR_VERSION_TEXT_SIZE 80

typedef struct KsrDeviceInfo {
    uint32_t sensorType;
    uint32_t firmwareWord; /**< The first word of the firmware's version record. */
    uint8_t firmwareMajor;
    uint8_t firmwareMinor;
    uint8_t patchLevel;
    uint8_t untouched[3];
    uint8_t serial[6];
    uint32_t zero;
    uint32_t flexId; /**< Names the sensing module. */
    uint32_t driverMajor;
    uint32_t driverMinor;
    uint32_t driverBuild;
    uint32_t driverReserved;
    uint32_t flashSize; /**< in bytes; 0 without flash */
} KsrDeviceInfo;

typedef struct KsrSensorUid {
    uint16_t vendorId;
    uint16_t productId;
    uint8_t identifier[16];
} KsrSensorUid;

/** What a capture does while it waits for a finger. */
typedef enum KsrPowerPolicy { KSR_POWER_POLICY_SAVE = 0, KSR_POWER_POLICY_STAY_AWAKE = 1 } KsrPowerPolicy;

typedef enum KsrPowerState { KSR_POWER_STATE_LOW = 0, KSR_POWER_STATE_NORMAL = 1 } KsrPowerState;

typedef enum KsrPnpAction {
    KSR_PNP_ARRIVAL = 1,
    KSR_PNP_REMOVAL = 2,
    KSR_PNP_NO_SENSOR = 3,
    KSR_PNP_QUERY_REMOVE = 4,
    KSR_PNP_DEVICE_LOST = 5
} KsrPnpAction;

/**
 * Opens the sensor with the device path that KSR_EVENT_SENSOR_READY gave. It belongs to the client, until
 * ksrSensorClose or the client's end. Blocks for up to 5 s.
 *
 * @return 0; PAL_STATUS_NULL_ARGUMENT for no name; PAL_STATUS_NOT_INITIALIZED when `sensor` is NULL; the client's
 * check; PAL_STATUS_SENSOR_NOT_FOUND; KSR_STATUS_SENSOR_NOT_READY; PAL_STATUS_TIMEOUT.
 */
PalStatus KSR_CALL ksrSensorOpenA(KsrHandle client, const char* deviceName, KsrHandle* sensor);
/** The same. No name, or one above 259 characters, is PAL_STATUS_INVALID_PARAMETER. */
PalStatus KSR_CALL ksrSensorOpenW(KsrHandle client, const KsrWideChar* deviceName, KsrHandle* sensor);

/**
 * Aborts a running capture and closes the sensor. Blocks for up to 5 s; after PAL_STATUS_TIMEOUT the close goes on by
 * itself. KSR_STATUS_SENSOR_CLOSE_FAILED also ends the handle.
 */
PalStatus KSR_CALL ksrSensorClose(KsrHandle sensor);

/** Fills the caller's record. PAL_STATUS_INVALID_PARAMETER for NULL; KSR_STATUS_UNKNOWN_SENSOR_TYPE. */
PalStatus KSR_CALL ksrSensorGetDeviceInfo(KsrHandle sensor, KsrDeviceInfo* info);

/** Fills the caller's record with what tells this sensor from all others. May block. PAL_STATUS_NULL_ARGUMENT. */
PalStatus KSR_CALL ksrSensorGetUID(KsrHandle sensor, KsrSensorUid* uid);

/** Writes the firmware's version into KSR_VERSION_TEXT_SIZE characters. May block. KSR_STATUS_NO_VERSION for NULL. */
PalStatus KSR_CALL ksrSensorGetVersionA(KsrHandle sensor, char* text);
/** The same as wide text. */
PalStatus KSR_CALL ksrSensorGetVersionW(KsrHandle sensor, KsrWideChar* text);

/**
 * Gives the version of the pre-boot image in the sensor's flash. Blocks.
 *
 * @return 0; PAL_STATUS_NULL_ARGUMENT; KSR_STATUS_FLASH_MISMATCH when there is none, or a damaged one.
 */
PalStatus KSR_CALL ksrSensorGetEFIImageVersion(KsrHandle sensor, uint32_t* version);

/**
 * Replaces the pre-boot image unless it is the one in the library "ZebEFIResDll.dll". It is tried once, and again only
 * after the sensor was away for long; other calls do nothing and return 0. Blocks for up to 125 s.
 *
 * @return 0; PAL_STATUS_NOT_SUPPORTED for firmware that has no such image; KSR_STATUS_NO_FLASH; PAL_STATUS_OS_ERROR
 * when the library is missing or another's; PAL_STATUS_VERIFY_FAILED when it is not signed; KSR_STATUS_FLASH_MISMATCH.
 */
PalStatus KSR_CALL ksrUpdateEFIImage(KsrHandle sensor);

/** Sends the firmware's lock command, and gives its status. Blocks for up to 15 s. */
PalStatus KSR_CALL ksrSensorLock(KsrHandle sensor);

/** Reads the KsrPowerPolicy on mains and on battery. KSR_STATUS_SENSOR_NOT_READY; PAL_STATUS_INVALID_PARAMETER for
 * NULL. */
PalStatus KSR_CALL ksrSensorGetPowerPolicies(KsrHandle sensor, uint32_t* ac, uint32_t* dc);
/** Sets them. KSR_STATUS_SENSOR_NOT_READY; PAL_STATUS_INVALID_PARAMETER for a value that is no policy. */
PalStatus KSR_CALL ksrSensorSetPowerPolicies(KsrHandle sensor, uint32_t ac, uint32_t dc);
/** Sets both to the same. */
PalStatus KSR_CALL ksrSensorSetPowerPolicy(KsrHandle sensor, uint32_t policy);

/** Asks a waiting capture to change to a KsrPowerState. KSR_STATUS_SENSOR_NOT_READY; PAL_STATUS_INVALID_PARAMETER. */
PalStatus KSR_CALL ksrSensorSetPowerState(KsrHandle sensor, uint32_t state);

/**
 * Lets the system suspend the sensor after it was idle for that many milliseconds; 0 is the configured time. Blocks.
 * PAL_STATUS_NOT_SUPPORTED for a sensor that is not on USB.
 */
PalStatus KSR_CALL ksrSensorEnableSelectiveSuspend(KsrHandle sensor, uint32_t idleTime);
/** Undoes that. Blocks. PAL_STATUS_NOT_SUPPORTED for a sensor that is not on USB. */
PalStatus KSR_CALL ksrSensorDisableSelectiveSuspend(KsrHandle sensor);
/** Has the sensor initialised again after such a suspend; it is not ready until that is done. Blocks briefly. */
PalStatus KSR_CALL ksrSensorResumeFromSelectiveSuspend(KsrHandle sensor);

/**
 * Tells the library of a KsrPnpAction as if the system had, for a host that gets the notifications in its place.
 *
 * @return 0; KSR_STATUS_NO_SYSTEM; PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_INVALID_PARAMETER for another action.
 */
PalStatus KSR_CALL ksrSensorSimulatePnPAction(KsrSystem* system, const char* devicePath, uint32_t action);

/**
 * Before the machine sleeps: aborts the captures and lets go of every sensor. Notifications are ignored until
 * ksrPrepareForResume. Blocks for up to 5 s.
 *
 * @return 0; KSR_STATUS_NO_SYSTEM; PAL_STATUS_TIMEOUT; or the failure of the preparation.
 */
PalStatus KSR_CALL ksrPrepareForSuspend(KsrSystem* system);

/** After it woke. The sensors come back with their next arrival. Blocks for up to 5 s; statuses as above. */
PalStatus KSR_CALL ksrPrepareForResume(KsrSystem* system);

KSR_END_DECLS

#endif
