// CryptoAPI's key blobs. Private keys are stored in this form, so every system reads and writes it.
//
//     u8 type (6 public, 7 private), u8 version 2, u16 0, u32 algorithm, "RSA1" or "RSA2", u32 bits, u32 exponent,
//     the modulus, and in a private blob the numbers of RsaSecret in their order. All little-endian.
#pragma once

#include "pal/crypto/rsa.h"

namespace ksr {

enum RsaSecret { kPrime1, kPrime2, kExponent1, kExponent2, kCoefficient, kPrivateExponent, kRsaSecretCount };

// The private exponent is as long as the modulus, the others half as long.
constexpr size_t rsaSecretSize(size_t secret, size_t modulusSize) {
    return secret == kPrivateExponent ? modulusSize : modulusSize / 2;
}

struct RsaNumbers {
    RsaPublicKey publicKey;
    std::array<SecretBytes, kRsaSecretCount> secrets;
};

// Bytes behind the last number are ignored. PAL_STATUS_INVALID_PARAMETER for anything but a whole private blob.
Result<RsaNumbers> parseRsaPrivateBlob(ByteView blob);
SecretBytes rsaPrivateBlob(const RsaNumbers& numbers, RsaUsage usage);
SecretBytes rsaPublicBlob(const RsaPublicKey& key);

}  // namespace ksr
