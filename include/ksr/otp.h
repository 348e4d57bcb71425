/*
 * Kestrune fingerprint library: time-based one-time passwords (RFC 6238) from a seed that only the sensor can read.
 *
 * To provision a seed, get authentication data from the sensor, send it to the provisioning service, and give the
 * service's answer to ksrExVIPProvisionOTPSeed. Keep the credential record that comes back: each password needs it.
 *
 * Any thread may call these functions, and they block while the sensor works. They write their outputs only on
 * success. Each answers KSR_STATUS_UNKNOWN_SENSOR for a handle that is not an open sensor, PAL_STATUS_NOT_SUPPORTED for
 * a sensor that makes no passwords, PAL_STATUS_NULL_ARGUMENT for a missing pointer, or the failure of a command.
 */
#ifndef KSR_OTP_H
#define KSR_OTP_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/** Types: the HMAC's digest. */
#define KSR_OTP_SHA1 1
#define KSR_OTP_SHA256 2
/** Kinds: the cipher under which the service delivers the seed. */
#define KSR_OTP_AES128 4
#define KSR_OTP_AES256 8

#define KSR_OTP_DIGITS 6

/* Sizes in bytes. */
#define KSR_OTP_TIMESTAMP_SIZE 10
#define KSR_OTP_NONCE_SIZE 16
#define KSR_OTP_AUTH_DATA_SIZE 32
#define KSR_OTP_SEED_BLOCK_SIZE 48
#define KSR_OTP_DIGEST_SIZE 32
#define KSR_OTP_CREDENTIAL_SIZE 92
#define KSR_OTP_LONGEST_APPLICATION_ID 128

/**
 * Has the sensor prove to the provisioning service that it is genuine.
 *
 * @param timestamp      KSR_OTP_TIMESTAMP_SIZE bytes: the time in seconds as decimal text, filled up with zeros.
 * @param applicationId  The caller's buffer and its capacity. It receives the 36 characters that name the kind of
 *                       sensor, a terminator if there is room, and their length. A sensor in security mode 5 that is
 *                       of no known kind uses what the buffer holds.
 * @param nonce          Receives KSR_OTP_NONCE_SIZE bytes.
 * @param authData       The caller's buffer of KSR_OTP_AUTH_DATA_SIZE bytes. Its length becomes how many of them count.
 * @return 0; PAL_STATUS_INVALID_PARAMETER for an unknown type; PAL_STATUS_SIZE_MISMATCH when the identifier does not
 *         fit.
 */
PalStatus KSR_CALL ksrExVIPCreateAuthData(KsrHandle sensor, uint8_t type, const uint8_t* timestamp,
                                          KsrBuffer* applicationId, uint8_t* nonce, KsrBuffer* authData);

/**
 * Hands the service's seed to the sensor.
 *
 * @param nonce, timestamp  Those of the last ksrExVIPCreateAuthData.
 * @param startTime         When the first time step begins, in seconds since 1970.
 * @param timeStep          In seconds.
 * @param clockDrift        Only kept in the record.
 * @param seedBlock         KSR_OTP_SEED_BLOCK_SIZE bytes: the 32 of the enciphered seed, then zeros.
 * @param digest            KSR_OTP_DIGEST_SIZE bytes from the service.
 * @param credential        Receives the KSR_OTP_CREDENTIAL_SIZE bytes of the record; release them with ksrBufferFree.
 * @return 0; PAL_STATUS_INVALID_PARAMETER for an unknown kind or type, or a time step of 0.
 */
PalStatus KSR_CALL ksrExVIPProvisionOTPSeed(KsrHandle sensor, uint8_t kind, uint8_t type, const uint8_t* nonce,
                                            const uint8_t* timestamp, uint32_t startTime, uint32_t timeStep,
                                            uint32_t clockDrift, const uint8_t* seedBlock, const uint8_t* digest,
                                            KsrBuffer* credential);

/**
 * Gives the SHA-1 password for the present time.
 *
 * @param reserved1, reserved2  Not used.
 * @param password  Receives KSR_OTP_DIGITS digits, and a terminator that its length does not count; release them with
 *                  ksrBufferFree.
 * @return 0; PAL_STATUS_INVALID_PARAMETER for a credential that is missing, of another size, or has a time step of 0.
 */
PalStatus KSR_CALL ksrExVIPGetOTP(KsrHandle sensor, void* reserved1, void* reserved2, const KsrBuffer* credential,
                                  KsrBuffer* password);

KSR_END_DECLS

#endif
