// The secret that the sensors share with the service that provisions one-time passwords, and what each does with it.
// A stand-in for that service needs otpAuthToken() and otpSeedDelivery().
#pragma once

#include "sim/firmware/security/primitives.h"

namespace ksr::sim {

inline constexpr size_t kOtpSeedSize = 32;  // a shorter seed is filled up with zeros

enum class OtpType : uint8_t { Sha1 = 1, Sha256 = 2 };
enum class OtpKind : uint8_t { Aes128 = 4, Aes256 = 8 };

// What one provisioning is known by.
struct OtpExchange {
    Bytes nonce;      // 16 bytes, of the sensor's choosing
    Bytes timestamp;  // the client's text; its first 10 bytes count, and zeros fill a shorter one
};

struct OtpSeedDelivery {
    Bytes cipher;  // 48 bytes: the IV, which is the nonce, and the enciphered seed
    Bytes digest;  // 32 bytes
};

inline PalCryptoAlgorithm hashOf(OtpType type) { return type == OtpType::Sha1 ? PAL_CRYPTO_SHA1 : PAL_CRYPTO_SHA256; }

// The authentication data that a genuine sensor gives: 20 or 32 bytes.
Bytes otpAuthToken(const OtpExchange& exchange, std::string_view applicationId, OtpType type = OtpType::Sha1);

// The seed has at most kOtpSeedSize bytes. Zeros fill it up, which changes no HMAC that it keys.
OtpSeedDelivery otpSeedDelivery(const OtpExchange& exchange, ByteView seed, OtpKind kind = OtpKind::Aes128);

// The other way, from the kOtpSeedSize bytes behind the IV. Empty when the digest does not agree.
Bytes otpSeedOf(const OtpExchange& exchange, ByteView encipheredSeed, ByteView digest, OtpKind kind);

}  // namespace ksr::sim
