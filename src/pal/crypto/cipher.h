// AES and DES, in place and without padding. Any thread. ksr/crypto.h tells the keys, the chaining and the statuses.
#pragma once

#include "ksr/crypto.h"
#include "pal/crypto/aes.h"

namespace ksr {

inline constexpr size_t kDesBlockSize = 8;
inline constexpr size_t kDesKeySize = 8;

// `iv` is empty in ECB mode. Otherwise it is one block, and it is CHANGED, so that the next call continues the chain.
PalStatus palCryptoEncrypt(ByteSpan data, ByteView key, ByteSpan iv, PalCryptoAlgorithm algorithm);
PalStatus palCryptoDecrypt(ByteSpan data, ByteView key, ByteSpan iv, PalCryptoAlgorithm algorithm);

}  // namespace ksr
