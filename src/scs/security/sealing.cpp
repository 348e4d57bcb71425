#include "scs/security/sealing.h"

#include "pal/crypto/checksum.h"
#include "pal/crypto/cipher.h"
#include "pal/crypto/hash.h"
#include "pal/crypto/random.h"
#include "pal/installation.h"
#include "pal/settings.h"

namespace ksr {
namespace {

constexpr BinarySetting kSealingKeySetting{kSensorKey, "SealingKey", kSealingKey};
// Apart from the sealing key, so that a site may replace that one and still exchange templates with others.
constexpr BinarySetting kExportKeySetting{kSensorKey, "ExportKey", kExportKey};
constexpr uint8_t kSealedVersion = 2;

}  // namespace

Result<SecretBytes> scsSecretSeal(ByteView secret) {
    if (secret.empty()) return palFail(PAL_STATUS_FAILED);
    AesBlock iv;
    PAL_TRY(palCryptoRng(iv));
    SecretBytes checked = SecretWriter().bytes(iv).bytes(secret).fill(toWholeAesBlocks(secret.size())).take();
    PAL_TRY(
        palCryptoEncrypt(ByteSpan(checked).subspan(iv.size()), kSealingKeySetting.readExact(), iv, PAL_CRYPTO_AES_CBC));

    const auto remainder = static_cast<uint8_t>(secret.size() % kAesBlockSize);
    return SecretWriter().u8(kSealedVersion).u8(remainder).u32(palCryptoCrc32(checked)).bytes(checked).take();
}

Result<SecretBytes> scsSecretUnseal(ByteView blob) {
    ByteReader in(blob);
    const uint8_t version = in.u8();
    const uint8_t remainder = in.u8();
    const uint32_t crc = in.u32();
    const ByteView checked = in.rest();
    const bool wellFormed = version == kSealedVersion && remainder < kAesBlockSize && checked.size() > kAesBlockSize &&
                            checked.size() % kAesBlockSize == 0;
    if (!wellFormed || crc != palCryptoCrc32(checked)) return palFail(PAL_STATUS_FAILED);

    AesBlock iv = ByteReader(checked).array<kAesBlockSize>();
    SecretBytes secret = secretCopyOf(checked.subspan(iv.size()));
    PAL_TRY(palCryptoDecrypt(secret, kSealingKeySetting.readExact(), iv, PAL_CRYPTO_AES_CBC));
    secret.resize(secret.size() - toWholeAesBlocks(remainder));
    return secret;
}

Result<SecretBytes> scsSharedSecretComputeMac(ByteView data) {
    if (data.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(const SecretBytes key, palCryptoDigest(kExportKeySetting.readExact(), PAL_CRYPTO_SHA256));
    return palCryptoHmac(data, key, PAL_CRYPTO_SHA256);
}

}  // namespace ksr
