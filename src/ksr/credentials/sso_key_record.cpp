#include "ksr/credentials/sso_key_record.h"

#include "ksr/credentials/sso_settings.h"
#include "pal/crypto/cipher.h"
#include "pal/crypto/hash.h"
#include "scs/flash/areas.h"

namespace ksr {
namespace {

constexpr uint32_t kKeyRecordMagic = 0x534B4C4F;  // "OLKS"
constexpr size_t kSealedKeysOffset = 36;
constexpr size_t kSealedKeysSize = 1456;
constexpr size_t kSsoPrivateBlobSize = 1172;
constexpr uint32_t kKeyRecordIterations = 4096;
constexpr size_t kKeyRecordKeySize = 32;

}  // namespace

Result<SsoKeyRecord> scsSsoReadKeyRecord(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<SsoKeyRecord> {
        SsoKeyRecord record{};
        PAL_TRY(xksnAreaOpen(sensor, XksnArea::EfiImage));
        const PalStatus read = xksnFlashReadHeader(sensor, record);
        xksnAreaRelease(device, XksnArea::EfiImage);
        PAL_TRY(read);
        return record;
    });
}

Result<SecretBytes> scsSsoDeriveKey(const SystemUuid& machine) {
    return palCryptoPBKDF2(kSsoPasswordSetting.readExact(), machine, kKeyRecordIterations, kKeyRecordKeySize);
}

Result<RsaKeyPair> scsSsoUnlockKeyRecord(const SsoKeyRecord& record, const SystemUuid& machine) {
    if (loadU32(record, 0) != kKeyRecordMagic) return palFail(PAL_STATUS_NOT_FOUND);
    PAL_TRY_ASSIGN(const SecretBytes key, scsSsoDeriveKey(machine));
    SecretBytes block = secretCopyOf(slice(record, kSealedKeysOffset, kSealedKeysSize));
    SecretBytes iv = kSsoIvSetting.readExact();
    PAL_TRY(palCryptoDecrypt(block, key, iv, PAL_CRYPTO_AES_CBC));

    ByteReader in(block);
    RsaPublicKey publicKey{in.u32(), copyOf(in.bytes(kSsoModulusSize))};
    PAL_TRY_ASSIGN(RsaPrivateKey privateKey, palCryptoRsaPrivateKeyCreate(in.bytes(kSsoPrivateBlobSize)));

    // The record has no check value, but the blob repeats the modulus. Under a wrong key the block is noise, and a
    // capsule made with that could never be opened.
    const Result<RsaPublicKey> repeated = palCryptoRsaPublicKeyGet(privateKey);
    if (!repeated.ok() || repeated->modulus != publicKey.modulus) return palFail(PAL_STATUS_VERIFY_FAILED);
    return RsaKeyPair{std::move(publicKey), std::move(privateKey)};
}

}  // namespace ksr
