/*
 * Kestrune fingerprint library: the owner of a secure sensor.
 *
 * Such a sensor leaves the factory without an owner, and its ready event says KSR_STATUS_SENSOR_UNOWNED. Once it has
 * one, it captures and protects templates only inside a secure channel. Each function answers
 * KSR_STATUS_UNKNOWN_SENSOR for a handle that is not an open sensor.
 */
#ifndef KSR_OWNERSHIP_H
#define KSR_OWNERSHIP_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/** 1 to 64 bytes of the caller's choice, which a sensor with firmware 4.21 wants to see again at the reset. */
typedef struct KsrOwnerKey {
    uint32_t length;
    const uint8_t* key;
} KsrOwnerKey;

typedef struct KsrSecurityInfo {
    uint32_t ownable;             /**< 1 when the sensor has an owner or waits for one. */
    uint32_t owned;               /**< 1 when it has one. */
    uint32_t channelEstablished;  /**< 1 when the secure channel was brought up. */
    uint32_t preBootImageVersion; /**< From the flash of an owned sensor; else 0. */
} KsrSecurityInfo;

/**
 * Takes ownership, which ERASES THE SENSOR'S FLASH, then resets the sensor and waits for it to be ready again. Close
 * the handle and open the sensor anew afterwards. Blocks for up to 120 s; if the sensor has the command by then, until
 * it answers, for up to 120 s more; and 10 s more for the sensor's return.
 *
 * @param ownerKey  Copied. Firmware other than 4.21 ignores it, and takes NULL.
 * @param reserved1, reserved2  Not used.
 * @return 0; KSR_STATUS_COMMAND_NOT_ALLOWED unless the sensor waits for an owner; PAL_STATUS_NULL_ARGUMENT for no key;
 *         PAL_STATUS_INVALID_PARAMETER for one too long; KSR_STATUS_OWNERSHIP_EXHAUSTED when the sensor can have no
 *         further owner; KSR_STATUS_CHANNEL_NOT_ESTABLISHED when it came back with a security failure;
 *         PAL_STATUS_TIMEOUT, after which it may be owned all the same; or the failure of a command.
 */
PalStatus KSR_CALL ksrSensorSetOwner(KsrHandle sensor, const KsrOwnerKey* ownerKey, void* reserved1, void* reserved2);

/**
 * Takes the owner away, which ERASES THE SENSOR'S FLASH and makes every template that it protected unreadable. Then
 * resets the sensor, and does not wait for it. Blocks for up to 60 s; if the sensor has the command by then, until it
 * and the erase are over, for up to 60 s more.
 *
 * @return 0; KSR_STATUS_COMMAND_NOT_ALLOWED for a sensor without an owner, or a wrong key; the statuses for the key as
 *         above; KSR_STATUS_OWNERSHIP_EXHAUSTED when the sensor keeps its last owner, and has lost only its database;
 *         KSR_STATUS_NO_FLASH, whether the owner went or stayed, for a sensor without flash to erase;
 *         PAL_STATUS_TIMEOUT; or the failure of a command or of the erase.
 */
PalStatus KSR_CALL ksrSensorResetOwner(KsrHandle sensor, const KsrOwnerKey* ownerKey, void* reserved1, void* reserved2);

/**
 * How many owners the sensor can have in its life, and how many more. Firmware other than 4.21 gives 0xFFFF for both.
 * Blocks. PAL_STATUS_NULL_ARGUMENT; PAL_STATUS_INVALID_PARAMETER for a chip family that knows no owners.
 */
PalStatus KSR_CALL ksrSensorGetOwnershipInfo(KsrHandle sensor, uint16_t* total, uint16_t* remaining);

/** Fills the caller's record. Blocks for up to 5 s. PAL_STATUS_NULL_ARGUMENT. */
PalStatus KSR_CALL ksrSensorGetSecurityInfo(KsrHandle sensor, KsrSecurityInfo* info);

/**
 * Erases the sensor's flash, and with it the database and the pre-boot image. Firmware 4.40 and 4.60 keep the owner's
 * keys; FIRMWARE 4.21 LOSES THEM, and with them the secure channel, until a backup of its database is restored. Blocks.
 * KSR_STATUS_NO_FLASH.
 */
PalStatus KSR_CALL ksrSensorEraseSensorFlash(KsrHandle sensor);

KSR_END_DECLS

#endif
