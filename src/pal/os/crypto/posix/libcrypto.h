// What the sources that call libcrypto share.
#pragma once

#include <openssl/evp.h>

#include "pal/os/crypto/provider.h"
#include "pal/os/owned.h"

namespace ksr {

inline const EVP_MD* digestOf(PalCryptoAlgorithm algorithm) {
    switch (algorithm) {
        case PAL_CRYPTO_SHA256: return EVP_sha256();
        case PAL_CRYPTO_SHA1: return EVP_sha1();
        case PAL_CRYPTO_MD5: return EVP_md5();
        default: return EVP_md5_sha1();
    }
}

}  // namespace ksr
