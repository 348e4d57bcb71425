/* Kestrune fingerprint library: ciphers, digests, random numbers and key derivation.
 *
 * Any thread may call these between ksrStartup and ksrShutdown; at other times they return
 * PAL_STATUS_NOT_INITIALIZED. All buffers are the caller's, and none is kept. A null pointer gives
 * PAL_STATUS_NULL_ARGUMENT, a failure of the system's provider PAL_STATUS_OS_ERROR.
 */
#ifndef KSR_CRYPTO_H
#define KSR_CRYPTO_H

#include "ksr/types.h"

KSR_BEGIN_DECLS

/** One numbering for digests, ciphers and checksums. 7 and 8 are reserved. */
#ifdef __cplusplus
enum PalCryptoAlgorithm : uint32_t {
#else
typedef uint32_t PalCryptoAlgorithm;
enum {
#endif
    PAL_CRYPTO_SHA256 = 0,   /**< 32 bytes. */
    PAL_CRYPTO_SHA1 = 1,     /**< 20 bytes. */
    PAL_CRYPTO_MD5 = 2,      /**< 16 bytes. */
    PAL_CRYPTO_SHA1_MD5 = 3, /**< For signatures only: MD5, then SHA-1, as in SSL 3.0. */
    PAL_CRYPTO_AES_ECB = 4,
    PAL_CRYPTO_AES_CBC = 5,
    PAL_CRYPTO_AES_CTR = 6,
    PAL_CRYPTO_DES_ECB = 9,
    PAL_CRYPTO_DES_CBC = 10,
    PAL_CRYPTO_CRC32 = 11,
    PAL_CRYPTO_ADLER32 = 12
};

/**
 * Enciphers without padding: `output` takes `inputLength` bytes, and `*outputLength` is set to that. It may be `input`.
 *
 * An AES key has 16, 24 or 32 bytes. DES takes the first 8 bytes of the key, whatever `keyLength` says. `iv` is one
 * block, or null in ECB mode, and is left so that the next call continues the chain. In counter mode it is the
 * big-endian counter, the data may have any length, the unused key stream of a last partial block is dropped, and a key
 * of 244 bytes is an expanded schedule: 60 big-endian words, then the number of rounds as a uint32_t.
 *
 * Returns PAL_STATUS_OS_ERROR for a wrong key length or data that is not whole blocks (in counter mode, a wrong key
 * gives PAL_STATUS_FAILED), PAL_STATUS_NOT_SUPPORTED for a reserved algorithm, and PAL_STATUS_INVALID_PARAMETER for
 * one that is no cipher.
 */
PalStatus KSR_CALL palCryptoEncrypt(const void* input, uint32_t inputLength, void* output, uint32_t* outputLength,
                                    const void* key, uint32_t keyLength, void* iv, PalCryptoAlgorithm algorithm);

/** The inverse of palCryptoEncrypt, under the same rules. */
PalStatus KSR_CALL palCryptoDecrypt(const void* input, uint32_t inputLength, void* output, uint32_t* outputLength,
                                    const void* key, uint32_t keyLength, void* iv, PalCryptoAlgorithm algorithm);

/** Writes the SHA-256, SHA-1 or MD5 digest of the data. PAL_STATUS_INVALID_PARAMETER for any other algorithm. */
PalStatus KSR_CALL palCryptoDigest(const void* data, uint32_t length, void* digest, PalCryptoAlgorithm algorithm);

/** Fills the buffer from the system's cryptographic generator. */
PalStatus KSR_CALL palCryptoRng(void* buffer, uint32_t length);

/** Derives `keyLength` bytes by PBKDF2 with HMAC-SHA-256 (RFC 2898). 0 iterations count as 1. */
PalStatus KSR_CALL palCryptoPBKDF2(const void* password, uint32_t passwordLength, const void* salt, uint32_t saltLength,
                                   uint32_t iterations, void* key, uint32_t keyLength);

KSR_END_DECLS

#endif
