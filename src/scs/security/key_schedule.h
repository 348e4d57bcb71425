// SSL 3.0's ways of making keys and proofs out of MD5 and SHA-1. Pure functions.
#pragma once

#include "pal/crypto/hash.h"

namespace ksr {

inline constexpr size_t kSslRandomSize = 32;
inline constexpr size_t kSslSecretSize = 48;  // of the pre-master and the master secret
using SslRandom = std::array<uint8_t, kSslRandomSize>;

struct SslRandoms {
    SslRandom client{};
    SslRandom server{};
};

Result<SecretBytes> scsSslMasterSecret(ByteView preMaster, const SslRandoms& randoms);
Result<SecretBytes> scsSslKeyBlock(ByteView master, const SslRandoms& randoms, size_t length);

// The 36 bytes of a Finished message, or with no sender those that a CertificateVerify signs.
Result<SecretBytes> scsSslHandshakeHashes(ByteView transcript, std::string_view sender, ByteView master);

// The two halves of the keyed hash behind those and behind the record MAC: the bytes 0x36 that go somewhere among the
// inner pieces, and hash(secret, as many bytes 0x5C, hash(inner pieces)).
Bytes scsSslInnerPad(PalCryptoAlgorithm algorithm);
Result<SecretBytes> scsSslKeyedHash(PalCryptoAlgorithm algorithm, ByteView secret,
                                    std::initializer_list<ByteView> inner);

}  // namespace ksr
