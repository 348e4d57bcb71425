// Cryptography in the form that the firmware uses it: bytes in, bytes out. A failure of the provider throws.
#pragma once

#include <initializer_list>

#include "ksr/crypto.h"
#include "pal/bytes.h"

namespace ksr::sim {

inline constexpr size_t kCipherBlock = 16;

using Pieces = std::initializer_list<ByteView>;

Bytes joined(Pieces pieces);
Bytes reversed(ByteView bytes);
Bytes xored(ByteView bytes, ByteView mask);  // as long as `bytes`; the mask may be shorter
bool allAre(ByteView bytes, uint8_t value);
Bytes randomBytes(size_t count);

Bytes digestOf(PalCryptoAlgorithm algorithm, Pieces pieces);
Bytes hmacOf(ByteView key, Pieces pieces, PalCryptoAlgorithm algorithm = PAL_CRYPTO_SHA256);

// One AES key and its chain, which each call continues. In CBC mode the data must be whole blocks.
struct Aes {
    PalCryptoAlgorithm mode = PAL_CRYPTO_AES_CBC;
    Bytes key;
    Bytes iv = Bytes(kCipherBlock);

    Bytes encrypt(ByteView data);
    Bytes decrypt(ByteView data);
};

inline Aes cbc(ByteView key, ByteView iv) { return {PAL_CRYPTO_AES_CBC, copyOf(key), copyOf(iv)}; }
inline Aes ctr(ByteView key, ByteView counter) { return {PAL_CRYPTO_AES_CTR, copyOf(key), copyOf(counter)}; }

}  // namespace ksr::sim
