#include "scs/security/key_schedule.h"

namespace ksr {
namespace {

constexpr size_t sslPadSize(PalCryptoAlgorithm algorithm) { return algorithm == PAL_CRYPTO_MD5 ? 48 : 40; }

// Sixteen bytes for each of the labels "A", "BB", "CCC" and so on.
Result<SecretBytes> expandSecret(ByteView secret, ByteView firstRandom, ByteView secondRandom, size_t length) {
    SecretWriter out;
    for (size_t round = 0; out.size() < length; ++round) {
        const Bytes label(round + 1, static_cast<uint8_t>('A' + round));
        PAL_TRY_ASSIGN(const SecretBytes inner,
                       palCryptoDigestOf({label, secret, firstRandom, secondRandom}, PAL_CRYPTO_SHA1));
        PAL_TRY_ASSIGN(const SecretBytes part, palCryptoDigestOf({secret, inner}, PAL_CRYPTO_MD5));
        out.bytes(part);
    }
    return secretCopyOf(out.written().first(length));
}

}  // namespace

Result<SecretBytes> scsSslMasterSecret(ByteView preMaster, const SslRandoms& randoms) {
    return expandSecret(preMaster, randoms.client, randoms.server, kSslSecretSize);
}

Result<SecretBytes> scsSslKeyBlock(ByteView master, const SslRandoms& randoms, size_t length) {
    return expandSecret(master, randoms.server, randoms.client, length);
}

Result<SecretBytes> scsSslHandshakeHashes(ByteView transcript, std::string_view sender, ByteView master) {
    SecretWriter hashes;
    for (const PalCryptoAlgorithm algorithm : {PAL_CRYPTO_MD5, PAL_CRYPTO_SHA1}) {
        const Bytes pad = scsSslInnerPad(algorithm);
        PAL_TRY_ASSIGN(const SecretBytes hash,
                       scsSslKeyedHash(algorithm, master, {transcript, viewOf(sender), master, pad}));
        hashes.bytes(hash);
    }
    return hashes.take();
}

Bytes scsSslInnerPad(PalCryptoAlgorithm algorithm) { return Bytes(sslPadSize(algorithm), 0x36); }

Result<SecretBytes> scsSslKeyedHash(PalCryptoAlgorithm algorithm, ByteView secret,
                                    std::initializer_list<ByteView> inner) {
    PAL_TRY_ASSIGN(const SecretBytes innerHash, palCryptoDigestOf(inner, algorithm));
    return palCryptoDigestOf({secret, Bytes(sslPadSize(algorithm), 0x5C), innerHash}, algorithm);
}

}  // namespace ksr
