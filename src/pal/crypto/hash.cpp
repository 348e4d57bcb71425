/*
 * Builds HMAC and PBKDF2 on the provider's digest objects. An HMAC is a pair of digests that have
 * already taken in the padded key; data goes to the inner one, and finishing feeds its digest to
 * the outer. PBKDF2 keys one such pair with the password and duplicates it for each link of its
 * chains.
 */
#include "pal/crypto/hash.h"

#include "pal/os/crypto/provider.h"

namespace ksr {
namespace {

constexpr size_t kHashBlockSize = 64;  // of all three digests
constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5C;

// Relies on the order of the enumeration: an algorithm numbered below PAL_CRYPTO_MD5 would pass as
// a hash too.
bool isHash(PalCryptoAlgorithm algorithm) { return algorithm <= PAL_CRYPTO_MD5; }

// The key must have at most 64 bytes by now, since resize would cut a longer one. A shorter one is
// filled up to the block before the pad is applied.
Result<PalHashObject> keyedHash(SecretBytes key, uint8_t pad, PalCryptoAlgorithm algorithm) {
    key.resize(kHashBlockSize);
    for (uint8_t& byte : key) byte ^= pad;
    PAL_TRY_ASSIGN(PalHashObject hash, palCryptoHashCreate(algorithm));
    PAL_TRY(hash->update(key));
    return hash;
}

// Works on a copy of `keyed`, so that the key is hashed once for all iterations.
Result<SecretBytes> palPbkdf2Prf(const PalHmacObject& keyed, ByteView data) {
    PalHmacObject hmac;
    PAL_TRY_ASSIGN(hmac.inner, keyed.inner->duplicate());
    PAL_TRY_ASSIGN(hmac.outer, keyed.outer->duplicate());
    PAL_TRY(palCryptoHmacUpdate(hmac, data));
    return palCryptoHmacFinish(std::move(hmac));
}

// Computes one 32-byte block of the derived key: the XOR of a chain in which each link is the HMAC
// of the one before. The first link, over the salt and the big-endian block number, is made before
// the loop, which therefore starts at 1.
Result<SecretBytes> palPbkdf2Block(const PalHmacObject& keyed, ByteView salt, uint32_t iterations, uint32_t number) {
    PAL_TRY_ASSIGN(SecretBytes link, palPbkdf2Prf(keyed, SecretWriter().bytes(salt).u32be(number).take()));
    SecretBytes block = link;
    for (uint32_t i = 1; i < iterations; ++i) {
        PAL_TRY_ASSIGN(link, palPbkdf2Prf(keyed, link));
        std::ranges::transform(block, link, block.begin(), std::bit_xor<uint8_t>());
    }
    return block;
}

}  // namespace

size_t palCryptoDigestSize(PalCryptoAlgorithm algorithm) {
    switch (algorithm) {
        case PAL_CRYPTO_SHA256: return kSha256Size;
        case PAL_CRYPTO_SHA1: return kSha1Size;
        case PAL_CRYPTO_MD5: return kMd5Size;
        case PAL_CRYPTO_SHA1_MD5: return kMd5Size + kSha1Size;
        default: return 0;
    }
}

Result<PalHashObject> palCryptoHashCreate(PalCryptoAlgorithm algorithm) {
    if (!isHash(algorithm)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return osHashCreate(algorithm);
}

Result<SecretBytes> palCryptoDigest(ByteView data, PalCryptoAlgorithm algorithm) {
    return palCryptoDigestOf({data}, algorithm);
}

Result<SecretBytes> palCryptoDigestOf(std::initializer_list<ByteView> pieces, PalCryptoAlgorithm algorithm) {
    PAL_TRY_ASSIGN(const PalHashObject hash, palCryptoHashCreate(algorithm));
    for (const ByteView piece : pieces) PAL_TRY(hash->update(piece));
    return hash->finish();
}

Result<PalHmacObject> palCryptoHmacCreate(ByteView key, PalCryptoAlgorithm algorithm) {
    if (!isHash(algorithm)) return palFail(PAL_STATUS_NOT_SUPPORTED);
    SecretBytes shortKey = secretCopyOf(key);
    // A key of exactly 64 bytes is used as it is; one of 65 is replaced by its digest, 32 bytes
    // for SHA-256.
    if (key.size() > kHashBlockSize) {
        PAL_TRY_ASSIGN(shortKey, palCryptoDigest(key, algorithm));
    }
    PalHmacObject hmac;
    PAL_TRY_ASSIGN(hmac.inner, keyedHash(shortKey, kInnerPad, algorithm));
    PAL_TRY_ASSIGN(hmac.outer, keyedHash(shortKey, kOuterPad, algorithm));
    return hmac;
}

// Takes the object by value because finishing uses up both digests. To go on from a keyed state,
// duplicate it first, as palPbkdf2Prf does.
Result<SecretBytes> palCryptoHmacFinish(PalHmacObject hmac) {
    PAL_TRY_ASSIGN(const SecretBytes inner, hmac.inner->finish());
    PAL_TRY(hmac.outer->update(inner));
    return hmac.outer->finish();
}

Result<SecretBytes> palCryptoHmac(ByteView data, ByteView key, PalCryptoAlgorithm algorithm) {
    PAL_TRY_ASSIGN(PalHmacObject hmac, palCryptoHmacCreate(key, algorithm));
    PAL_TRY(palCryptoHmacUpdate(hmac, data));
    return palCryptoHmacFinish(std::move(hmac));
}

Result<SecretBytes> palCryptoPBKDF2(ByteView password, ByteView salt, uint32_t iterations, size_t keyLength) {
    PAL_TRY_ASSIGN(const PalHmacObject keyed, palCryptoHmacCreate(password, PAL_CRYPTO_SHA256));
    SecretWriter key;
    // Block numbers start at 1. For a keyLength of 40, block 1 gives 32 bytes and block 2 its
    // first 8; for 0, no block is computed and the key is empty.
    for (uint32_t number = 1; key.size() < keyLength; ++number) {
        PAL_TRY_ASSIGN(const SecretBytes block, palPbkdf2Block(keyed, salt, iterations, number));
        key.bytes(ByteView(block).first(std::min(block.size(), keyLength - key.size())));
    }
    return key.take();
}

}  // namespace ksr
