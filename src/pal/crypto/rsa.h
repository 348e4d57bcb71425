// RSA with PKCS #1 v1.5 padding. Keys are values, which any thread may read.
//
// Moduli, cipher texts and signatures are in CryptoAPI's byte order on every system: LEAST significant byte first.
#pragma once

#include "ksr/crypto.h"
#include "pal/crypto/protected_secret.h"

namespace ksr {

inline constexpr uint32_t kRsaUsualExponent = 65537;
inline constexpr size_t kRsaPaddingSize = 11;

struct RsaPublicKey {
    uint32_t exponent = 0;
    Bytes modulus;

    uint32_t bits() const { return static_cast<uint32_t>(8 * modulus.size()); }
    bool operator==(const RsaPublicKey&) const = default;
};

struct RsaPrivateKey {
    ProtectedSecret blob;  // laid out as pal/crypto/rsa_blob.h tells
};

struct RsaKeyPair {
    RsaPublicKey publicKey;
    RsaPrivateKey privateKey;
};

// Recorded in the private key's blob. Here a key of either usage both signs and deciphers.
enum class RsaUsage { KeyExchange = 0, Signature = 1 };

// `bits` is 1024 or 2048, and the modulus has at least that many; otherwise PAL_STATUS_INVALID_PARAMETER.
Result<RsaKeyPair> palCryptoRsaKeyPairGenerate(uint32_t bits, RsaUsage usage);
Result<RsaPublicKey> palCryptoRsaPublicKeyCreate(uint32_t bits, uint32_t exponent, ByteView modulus);

// A malformed blob shows when the key is used, as PAL_STATUS_INVALID_PARAMETER.
Result<RsaPrivateKey> palCryptoRsaPrivateKeyCreate(ByteView blob);
inline Result<SecretBytes> palCryptoRsaPrivateKeyBlobGet(const RsaPrivateKey& key) { return key.blob.reveal(); }
Result<RsaPublicKey> palCryptoRsaPublicKeyGet(const RsaPrivateKey& key);

// PAL_STATUS_INVALID_PARAMETER when the data and the padding do not fit the modulus.
Result<Bytes> palCryptoRsaEncrypt(ByteView data, const RsaPublicKey& key);
// PAL_STATUS_OS_ERROR when the cipher text was not made for this key.
Result<SecretBytes> palCryptoRsaDecrypt(ByteView cipherText, const RsaPrivateKey& key);

// `hash` is a finished digest of that algorithm (PAL_STATUS_INVALID_PARAMETER when its size differs;
// PAL_STATUS_NOT_SUPPORTED when the algorithm is no digest). A wrong signature is PAL_STATUS_VERIFY_FAILED.
Result<Bytes> palCryptoRsaSign(ByteView hash, PalCryptoAlgorithm algorithm, const RsaPrivateKey& key);
PalStatus palCryptoRsaVerify(ByteView signature, ByteView hash, PalCryptoAlgorithm algorithm, const RsaPublicKey& key);

}  // namespace ksr
