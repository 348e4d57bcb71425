/*
 * Writes and parses key blobs. Both kinds share the part up to the modulus, and a private blob
 * appends its secret numbers in the order of RsaSecret, which the parser follows too.
 */
#include "pal/crypto/rsa_blob.h"

namespace ksr {
namespace {

constexpr uint8_t kPublicBlob = 6;
constexpr uint8_t kPrivateBlob = 7;
constexpr uint8_t kBlobVersion = 2;
constexpr uint32_t kKeyExchangeAlgorithm = 0xA400;
constexpr uint32_t kSignatureAlgorithm = 0x2400;
constexpr std::string_view kPublicMagic = "RSA1";
constexpr std::string_view kPrivateMagic = "RSA2";

SecretWriter publicPart(uint8_t type, RsaUsage usage, const RsaPublicKey& key) {
    SecretWriter blob;
    blob.u8(type)
        .u8(kBlobVersion)
        .u16(0)
        .u32(usage == RsaUsage::Signature ? kSignatureAlgorithm : kKeyExchangeAlgorithm);
    blob.text(type == kPrivateBlob ? kPrivateMagic : kPublicMagic).u32(key.bits()).u32(key.exponent).bytes(key.modulus);
    return blob;
}

}  // namespace

Result<RsaNumbers> parseRsaPrivateBlob(ByteView blob) {
    ByteReader reader(blob);
    // A mismatch only marks the reader as failed. Parsing runs on, and the one check of ok() at
    // the end covers all reads.
    if (reader.u8() != kPrivateBlob || reader.u8() != kBlobVersion) reader.fail();
    reader.skip(2 + 4);  // reserved, algorithm
    if (textOf(reader.bytes(kPrivateMagic.size())) != kPrivateMagic) reader.fail();
    const uint32_t bits = reader.u32();

    RsaNumbers numbers;
    // The braces matter: they evaluate from left to right, so the exponent is read before the
    // modulus.
    numbers.publicKey = {reader.u32(), copyOf(reader.bytes(bits / 8))};
    for (size_t i = 0; i < kRsaSecretCount; ++i)
        numbers.secrets[i] = secretCopyOf(reader.bytes(rsaSecretSize(i, bits / 8)));
    // A multiple of 16 bits gives a modulus of an even number of bytes, which halves exactly. For
    // 1024 bits the blob has 20 + 128 + 5 * 64 + 128 = 596 bytes.
    if (!reader.ok() || bits == 0 || bits % 16 != 0) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return numbers;
}

SecretBytes rsaPrivateBlob(const RsaNumbers& numbers, RsaUsage usage) {
    SecretWriter blob = publicPart(kPrivateBlob, usage, numbers.publicKey);
    for (const SecretBytes& secret : numbers.secrets) blob.bytes(secret);
    return blob.take();
}

SecretBytes rsaPublicBlob(const RsaPublicKey& key) {
    return publicPart(kPublicBlob, RsaUsage::KeyExchange, key).take();
}

}  // namespace ksr
