#include "sim/firmware/security/primitives.h"

#include "pal/crypto/cipher.h"
#include "pal/crypto/hash.h"
#include "pal/crypto/random.h"

namespace ksr::sim {
namespace {

void mustSucceed(PalStatus status) {
    if (status != PAL_STATUS_SUCCESS) throw std::runtime_error("the simulated sensor's cryptography failed");
}

}  // namespace

Bytes joined(Pieces pieces) {
    ByteWriter whole;
    for (const ByteView piece : pieces) whole.bytes(piece);
    return whole.take();
}

Bytes reversed(ByteView bytes) { return {bytes.rbegin(), bytes.rend()}; }

Bytes xored(ByteView bytes, ByteView mask) {
    Bytes result = copyOf(bytes);
    for (size_t i = 0; i < std::min(bytes.size(), mask.size()); ++i) result[i] ^= mask[i];
    return result;
}

bool allAre(ByteView bytes, uint8_t value) {
    return std::ranges::all_of(bytes, [&](uint8_t byte) { return byte == value; });
}

Bytes randomBytes(size_t count) {
    Bytes bytes(count);
    mustSucceed(palCryptoRng(bytes));
    return bytes;
}

Bytes digestOf(PalCryptoAlgorithm algorithm, Pieces pieces) { return copyOf(*palCryptoDigestOf(pieces, algorithm)); }

Bytes hmacOf(ByteView key, Pieces pieces, PalCryptoAlgorithm algorithm) {
    return copyOf(*palCryptoHmac(joined(pieces), key, algorithm));
}

Bytes Aes::encrypt(ByteView data) {
    Bytes result = copyOf(data);
    if (!result.empty()) mustSucceed(palCryptoEncrypt(result, key, iv, mode));
    return result;
}

Bytes Aes::decrypt(ByteView data) {
    Bytes result = copyOf(data);
    if (!result.empty()) mustSucceed(palCryptoDecrypt(result, key, iv, mode));
    return result;
}

}  // namespace ksr::sim
