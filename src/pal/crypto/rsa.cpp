/*
 * Checks sizes and algorithms before handing RSA operations to the provider. A private key is held
 * as an enciphered blob, so each operation that needs it reveals and parses the blob anew through
 * numbersOf. Signing and verifying share one check of the digest.
 */
#include "pal/crypto/rsa.h"

#include "pal/os/crypto/provider.h"

namespace ksr {
namespace {

bool isKeySize(uint32_t bits) { return bits == 1024 || bits == 2048; }

// The clear blob lives only until this returns, but the parsed numbers are clear too, so callers
// keep them for one operation.
Result<RsaNumbers> numbersOf(const RsaPrivateKey& key) {
    PAL_TRY_ASSIGN(const SecretBytes blob, key.blob.reveal());
    return parseRsaPrivateBlob(blob);
}

PalStatus checkHash(ByteView hash, PalCryptoAlgorithm algorithm) {
    const size_t size = palCryptoDigestSize(algorithm);
    if (size == 0) return PAL_STATUS_NOT_SUPPORTED;
    return hash.size() == size ? PAL_STATUS_SUCCESS : PAL_STATUS_INVALID_PARAMETER;
}

}  // namespace

Result<RsaKeyPair> palCryptoRsaKeyPairGenerate(uint32_t bits, RsaUsage usage) {
    if (!isKeySize(bits)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(const RsaNumbers numbers, osRsaGenerate(bits));
    PAL_TRY_ASSIGN(RsaPrivateKey privateKey, palCryptoRsaPrivateKeyCreate(rsaPrivateBlob(numbers, usage)));
    return RsaKeyPair{numbers.publicKey, std::move(privateKey)};
}

Result<RsaPublicKey> palCryptoRsaPublicKeyCreate(uint32_t bits, uint32_t exponent, ByteView modulus) {
    if (!isKeySize(bits) || modulus.size() < bits / 8) return palFail(PAL_STATUS_INVALID_PARAMETER);
    // Surplus bytes are cut from the end, which is the most significant one in this byte order.
    // For 1024 bits the first 128 bytes are kept.
    return RsaPublicKey{exponent, copyOf(modulus.first(bits / 8))};
}

Result<RsaPrivateKey> palCryptoRsaPrivateKeyCreate(ByteView blob) {
    PAL_TRY_ASSIGN(ProtectedSecret kept, ProtectedSecret::of(blob));
    return RsaPrivateKey{std::move(kept)};
}

Result<RsaPublicKey> palCryptoRsaPublicKeyGet(const RsaPrivateKey& key) {
    PAL_TRY_ASSIGN(const RsaNumbers numbers, numbersOf(key));
    return numbers.publicKey;
}

Result<Bytes> palCryptoRsaEncrypt(ByteView data, const RsaPublicKey& key) {
    // A 1024-bit key has a modulus of 128 bytes and so takes at most 128 - 11 = 117 bytes of data.
    if (!fitsWithin(kRsaPaddingSize, data.size(), key.modulus.size())) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return osRsaEncrypt(data, key);
}

Result<SecretBytes> palCryptoRsaDecrypt(ByteView cipherText, const RsaPrivateKey& key) {
    PAL_TRY_ASSIGN(const RsaNumbers numbers, numbersOf(key));
    // PKCS #1 cipher text is as long as the modulus, so another length cannot belong to this key.
    if (cipherText.size() != numbers.publicKey.modulus.size()) return palFail(PAL_STATUS_OS_ERROR);
    return osRsaDecrypt(cipherText, numbers);
}

Result<Bytes> palCryptoRsaSign(ByteView hash, PalCryptoAlgorithm algorithm, const RsaPrivateKey& key) {
    PAL_TRY(checkHash(hash, algorithm));
    PAL_TRY_ASSIGN(const RsaNumbers numbers, numbersOf(key));
    return osRsaSign(hash, algorithm, numbers);
}

PalStatus palCryptoRsaVerify(ByteView signature, ByteView hash, PalCryptoAlgorithm algorithm, const RsaPublicKey& key) {
    PAL_TRY(checkHash(hash, algorithm));
    // Without this, an empty signature would match the size of an empty modulus and reach the
    // provider.
    if (key.modulus.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    // A signature of the wrong length counts as a wrong signature, not as a bad parameter.
    if (signature.size() != key.modulus.size()) return palFail(PAL_STATUS_VERIFY_FAILED);
    return osRsaVerify(signature, hash, algorithm, key);
}

}  // namespace ksr
