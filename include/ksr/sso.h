/*
 * Kestrune fingerprint library: sealing data for single sign-on. Any thread may call these functions.
 *
 * Capsules need a key record in the sensor's flash, which the library reads but never writes. The two functions that
 * use it block, and answer KSR_STATUS_UNKNOWN_SENSOR for a handle that is not an open sensor, PAL_STATUS_NULL_ARGUMENT
 * for a missing pointer, PAL_STATUS_NOT_FOUND when there is no key record, or the failure of the flash.
 */
#ifndef KSR_SSO_H
#define KSR_SSO_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/**
 * Seals a payload so that it opens only on this machine, with this sensor, and for a while.
 *
 * The capsule carries a digest of the payload that has no key: whoever holds it and this machine's UUID can test
 * guesses of the payload without the sensor. Seal only what cannot be guessed (docs/credentials.md).
 *
 * @param lifetime  At most INT32_MAX, in units of packed local time: 1 is two seconds, 32 a minute and 2048 an hour.
 *                  The next day is 2^27 units on, so a lifetime of hours ends at midnight.
 * @param capsule   Receives the capsule; release it with ksrBufferFree.
 * @return 0; PAL_STATUS_VERIFY_FAILED when the key record was not made for this machine.
 */
PalStatus KSR_CALL ksrPrepareSSOCapsule(KsrHandle sensor, uint32_t payloadLength, const uint8_t* payload,
                                        uint32_t lifetime, KsrBuffer* capsule);

/**
 * Opens a capsule, which it leaves as it is.
 *
 * A capsule that has expired, belongs to another machine or was tampered with is REJECTED WITH STATUS 0: test
 * `payload->data`, which is then NULL.
 *
 * @param payload  Cleared first. Receives the payload; release it with ksrBufferFree.
 * @return 0; PAL_STATUS_INVALID_PARAMETER for lengths that no capsule has; PAL_STATUS_OS_ERROR when its key was not
 *         wrapped for this key record.
 */
PalStatus KSR_CALL ksrGetSSOPayloadFromCapsule(KsrHandle sensor, uint32_t capsuleLength, const uint8_t* capsule,
                                               KsrBuffer* payload);

/** Always PAL_STATUS_NOT_SUPPORTED. */
PalStatus KSR_CALL ksrGenerateAndStoreSSOKeys(KsrHandle sensor, void* reserved);

/**
 * Seals data for 120 seconds, or opens what was sealed. Needs neither a sensor nor ksrStartup.
 *
 * Nothing checks the result: opening with other binding data succeeds, and gives noise.
 *
 * @param data     To seal, a multiple of 16 bytes. The sealed block is 24 bytes longer.
 * @param out, outLength      Cleared first. Receive the result; release it with ksrBufferFree.
 * @param binding  What both sides know. NULL stands for `bindingLength` zeros.
 * @param seal     Not 0 to seal, 0 to open.
 * @param timeLow, timeHigh   The present time in seconds. What is sealed at time 0 opens at any time.
 * @return 0; PAL_STATUS_NULL_ARGUMENT, also for no data; PAL_STATUS_FAILED for a sealed block below 24 bytes;
 *         PAL_STATUS_TIMEOUT outside the 120 seconds; PAL_STATUS_OS_ERROR for a length that is not a multiple of 16.
 */
PalStatus KSR_CALL ksrSSOEncryptORDecryptUserSSOData(const uint8_t* data, uint32_t length, uint8_t** out,
                                                     uint32_t* outLength, const uint8_t* binding,
                                                     uint32_t bindingLength, uint32_t seal, uint32_t timeLow,
                                                     uint32_t timeHigh);

KSR_END_DECLS

#endif
