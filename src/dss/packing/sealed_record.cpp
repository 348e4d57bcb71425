#include "dss/packing/sealed_record.h"

#include "pal/crypto/cipher.h"
#include "pal/crypto/random.h"
#include "scs/security/protected_data.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr size_t kSealedHeadSize = 8;
constexpr size_t kCounterModeKeySize = 16;

}  // namespace

Result<SecretBytes> ksrRecordSeal(const KsrSensor& sensor, ByteView data, uint16_t kind, ByteView key) {
    if (key.size() != kUserKeySize) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const size_t padding = (kAesBlockSize - (kSealedHeadSize + data.size()) % kAesBlockSize) % kAesBlockSize;
    SecretWriter record;
    record.u16(kind).u16(0).u32(static_cast<uint32_t>(padding)).bytes(data).fill(padding);

    std::array<uint8_t, kAesBlockSize> iv;
    PAL_TRY(palCryptoRng(iv));
    auto chain = iv;
    if (scsSensorIsEncryptionRequired(*sensor.scs)) {
        PAL_TRY(palCryptoEncrypt(record.written(), key.first(kCounterModeKeySize), chain, PAL_CRYPTO_AES_CTR));
    } else {
        PAL_TRY(palCryptoEncrypt(record.written(), key, chain, PAL_CRYPTO_AES_CBC));
    }
    record.bytes(iv);

    if (!scsSensorIsSecureDataMode(*sensor.scs)) return record.take();
    return scsSensorSignEncTemplateData(*sensor.scs, {}, record.written());
}

Result<SecretBytes> ksrRecordUnwrap(const KsrSensor& sensor, ByteView record, ByteView challenge) {
    if (!scsSensorIsSecureDataMode(*sensor.scs)) return palFail(PAL_STATUS_FAILED);
    return scsSensorGetAuthData(*sensor.scs, record, challenge);
}

Result<SecretBytes> ksrUserKeyBlockRestore(const KsrSensor& sensor, ByteView key, DssUser& user) {
    if (key.size() != kUserKeySize) return palFail(PAL_STATUS_FAILED);
    PAL_TRY_ASSIGN(const SecretBytes sealed, ksrUserSealedRecordRead(user));
    PAL_TRY_ASSIGN(SecretBytes payload, ksrRecordUnwrap(sensor, sealed));
    PAL_TRY_ASSIGN(const SecretBytes userId, ksrUserGetId(user));
    PAL_TRY_ASSIGN(const SecretBytes place, ksrKeyBlockPlaceOf(user.appStorage()));
    PAL_TRY(ksrSensorKeyBlockSave(sensor, userId, place, payload, key));
    return payload;
}

}  // namespace ksr
