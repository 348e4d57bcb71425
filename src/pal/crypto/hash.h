// SHA-256, SHA-1 and MD5, their HMACs, and PBKDF2. Results are often keys, so they come in memory that is wiped.
// The functions serve any thread; an object belongs to one thread at a time.
#pragma once

#include <initializer_list>

#include "ksr/crypto.h"
#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

inline constexpr size_t kSha256Size = 32;
inline constexpr size_t kSha1Size = 20;
inline constexpr size_t kMd5Size = 16;

// 0 for what is no digest.
size_t palCryptoDigestSize(PalCryptoAlgorithm algorithm);

// A digest in the making.
class HashState {
public:
    virtual ~HashState() = default;
    virtual PalStatus update(ByteView data) = 0;
    virtual Result<std::unique_ptr<HashState>> duplicate() const = 0;
    virtual Result<SecretBytes> finish() = 0;
};
using PalHashObject = std::unique_ptr<HashState>;

// PAL_STATUS_INVALID_PARAMETER for any other algorithm. The object that the others take must not be empty.
Result<PalHashObject> palCryptoHashCreate(PalCryptoAlgorithm algorithm);
inline PalStatus palCryptoHashUpdate(PalHashObject& hash, ByteView data) { return hash->update(data); }
inline Result<PalHashObject> palCryptoHashDuplicate(const PalHashObject& hash) { return hash->duplicate(); }
inline Result<SecretBytes> palCryptoHashFinish(PalHashObject hash) { return hash->finish(); }

Result<SecretBytes> palCryptoDigest(ByteView data, PalCryptoAlgorithm algorithm);
// The digest of several pieces, one after the other.
Result<SecretBytes> palCryptoDigestOf(std::initializer_list<ByteView> pieces, PalCryptoAlgorithm algorithm);

struct PalHmacObject {
    PalHashObject inner;
    PalHashObject outer;
};

// The key may have any length. PAL_STATUS_NOT_SUPPORTED for any other algorithm.
Result<PalHmacObject> palCryptoHmacCreate(ByteView key, PalCryptoAlgorithm algorithm);
inline PalStatus palCryptoHmacUpdate(PalHmacObject& hmac, ByteView data) { return hmac.inner->update(data); }
Result<SecretBytes> palCryptoHmacFinish(PalHmacObject hmac);

Result<SecretBytes> palCryptoHmac(ByteView data, ByteView key, PalCryptoAlgorithm algorithm);

// With HMAC-SHA-256. 0 iterations count as 1.
Result<SecretBytes> palCryptoPBKDF2(ByteView password, ByteView salt, uint32_t iterations, size_t keyLength);

}  // namespace ksr
