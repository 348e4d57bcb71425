// Wraps any bytes as the region of a capsule whose digests are right. The fuzzer uses it too.
#pragma once

#include "ksr/credentials/sso_capsule.h"
#include "ksr/credentials/sso_settings.h"
#include "pal/crypto/cipher.h"
#include "pal/crypto/hash.h"

namespace ksr::test {

inline Bytes capsuleAround(Bytes region, const RsaPublicKey& publicKey) {
    const Bytes key(16, 0x4B);
    region.resize((region.size() + 15) / 16 * 16);
    ByteWriter capsule;
    capsule.u8(1).bytes(*palCryptoRsaEncrypt(key, publicKey)).bytes(*palCryptoDigest(key, PAL_CRYPTO_SHA256));
    capsule.bytes(*palCryptoDigest(region, PAL_CRYPTO_SHA256));
    SecretBytes iv = kSsoIvSetting.readExact();
    palTolerate(palCryptoEncrypt(region, key, iv, PAL_CRYPTO_AES_CBC));
    return capsule.bytes(region).take();
}

}  // namespace ksr::test
