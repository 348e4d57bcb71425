// What pal/crypto takes from the system: CryptoAPI on Windows, OpenSSL's libcrypto elsewhere. Any thread.
//
// The arguments have been checked by then. Whatever the system refuses is PAL_STATUS_OS_ERROR, except a key that it
// cannot import, which is PAL_STATUS_INVALID_PARAMETER when signing or verifying.
#pragma once

#include "pal/crypto/hash.h"
#include "pal/crypto/rsa_blob.h"

namespace ksr {

inline PalStatus providerStatus(bool succeeded, std::source_location where = std::source_location::current()) {
    return succeeded ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_OS_ERROR, where);
}

// Opening the provider is slow, so it stays open, whoever needed it first. Operations in progress outlive a close.
PalStatus osCryptoOpen();
void osCryptoClose();

PalStatus osRandom(ByteSpan buffer);
Result<PalHashObject> osHashCreate(PalCryptoAlgorithm algorithm);
PalStatus osMemoryProtect(ByteSpan buffer, ProtectionScope scope, Direction direction);

enum class BlockCipher { Aes, Des };
// Whole blocks, in place: CBC with an `iv`, ECB without.
PalStatus osBlockCipher(BlockCipher cipher, Direction direction, ByteView key, ByteView iv, ByteSpan data);

Result<RsaNumbers> osRsaGenerate(uint32_t bits);
Result<Bytes> osRsaEncrypt(ByteView data, const RsaPublicKey& key);
Result<SecretBytes> osRsaDecrypt(ByteView cipherText, const RsaNumbers& key);
Result<Bytes> osRsaSign(ByteView hash, PalCryptoAlgorithm algorithm, const RsaNumbers& key);
PalStatus osRsaVerify(ByteView signature, ByteView hash, PalCryptoAlgorithm algorithm, const RsaPublicKey& key);

}  // namespace ksr
