#include "dss/packing/packing.h"

#include "pal/crypto/cipher.h"
#include "pal/crypto/random.h"
#include "scs/security/protected_data.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr size_t kLongestProtectedTemplate = 4096;
constexpr size_t kLongestSensorSecret = 64;

// A fixed IV is safe here: each key enciphers one payload.
constexpr uint8_t kPayloadIvByte = 0x5A;
Bytes payloadIv() { return Bytes(kAesBlockSize, kPayloadIvByte); }

bool isProtectable(const KsrSensor& sensor, const TemplateRecord& record) {
    return record.type != TemplateType::M3 && record.data.size() <= kLongestProtectedTemplate &&
           ksrSensorProtectsTemplates(sensor);
}

struct UserKey {
    SecretBytes bytes;
    bool isNew = false;
};

// The digest of the user's application storage, or none.
Result<SecretBytes> placeOf(const DssUser& user, KeyPlace place) {
    if (place == KeyPlace::Anywhere) return SecretBytes();
    return ksrKeyBlockPlaceOf(user.appStorage());
}

Result<UserKey> keyFromAuthData(const KsrSensor& sensor, ByteView authData, DssUser& user, ByteView place) {
    if (authData.size() < kUserKeySize) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(const SecretBytes digest, sha256Of(authData));
    PAL_TRY(ksrUserCheckAuthDigest(user, digest));
    const Result<SecretBytes> userId = ksrUserGetId(user);
    if (!userId.ok()) return palFail(KSR_STATUS_NOT_AUTHORIZED);

    const ByteView key = authData.first(kUserKeySize);
    PAL_TRY(ksrSensorKeyBlockSave(sensor, *userId, place, std::nullopt, key));
    return UserKey{secretCopyOf(key)};
}

// All of a user's templates share one key and one sealed payload, so a further template brings that payload or none.
// The key block names its user by the id item, so PAL_STATUS_TAG_NOT_FOUND for a user without one. The block of a user
// of that id in another application storage is none.
Result<UserKey> ksrTemplateKeySelect(const KsrSensor& sensor, ByteView payload, DssUser& user, ByteView place) {
    const Result<SecretBytes> userId = ksrUserGetId(user);
    if (!userId.ok()) {
        return palFail(userId.status() == PAL_STATUS_TAG_NOT_FOUND ? userId.status() : PAL_STATUS_INVALID_PARAMETER);
    }
    const Result<KeyBlock> block =
        place.empty() ? ksrSensorKeyBlockOf(sensor, *userId) : ksrSensorKeyBlockOf(sensor, *userId, place);
    if (!block.ok()) {
        PAL_TRY_ASSIGN(SecretBytes key, palCryptoAesKeyGenerate(kUserKeySize));
        return UserKey{std::move(key), true};
    }
    PAL_TRY_ASSIGN(const SecretBytes digest, sha256Of(payload));
    if (!payload.empty() && !sameSecret(block->payloadDigest, digest)) return palFail(KSR_STATUS_NOT_AUTHORIZED);
    return UserKey{block->key};
}

// To the caller a user without an id item, like any other reason for having no key, is a bad argument; only a
// payload that is not the one the key sealed is told apart.
Result<UserKey> keyForUser(const KsrSensor& sensor, ByteView payload, DssUser& user, ByteView place) {
    Result<UserKey> key = ksrTemplateKeySelect(sensor, payload, user, place);
    if (!key.ok() && key.status() != KSR_STATUS_NOT_AUTHORIZED) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return key;
}

// What a form makes of the template and the payload.
struct PackedParts {
    SecretBytes templatePart;
    size_t payloadLength = 0;
    SecretBytes payloadBytes;
    SecretBytes sealedRecord;
};

Result<PackedParts> ksrTemplateProtect(const KsrSensor& sensor, ByteView data, TemplateSecrets secrets, DssUser& user,
                                       KeyPlace where) {
    PAL_TRY_ASSIGN(const SecretBytes place, placeOf(user, where));
    PAL_TRY_ASSIGN(const UserKey key, secrets.authData.empty()
                                          ? keyForUser(sensor, secrets.payload, user, place)
                                          : keyFromAuthData(sensor, secrets.authData, user, place));
    PackedParts parts{.payloadLength = secrets.payload.size()};
    PAL_TRY_ASSIGN(parts.templatePart, scsSensorSignEncTemplateData(*sensor.scs, data, key.bytes));
    if (!secrets.payload.empty()) {
        PAL_TRY_ASSIGN(parts.sealedRecord, ksrRecordSeal(sensor, secrets.payload, kSealedPayloadKind, key.bytes));
    }
    if (!key.isNew) return parts;

    PAL_TRY_ASSIGN(const SecretBytes userId, ksrUserGetId(user));
    PAL_TRY(ksrSensorKeyBlockSave(sensor, userId, place, secrets.payload, key.bytes));
    return parts;
}

// The sensor guards a short payload itself, and of a long one the key.
Result<PackedParts> protectWithPayload(const KsrSensor& sensor, ByteView data, ByteView payload) {
    PackedParts parts;
    SecretBytes secret = secretCopyOf(payload);
    if (payload.size() > kLongestSensorSecret) {
        PAL_TRY_ASSIGN(secret, palCryptoAesKeyGenerate(kUserKeySize));
        const size_t padding = (kAesBlockSize - payload.size() % kAesBlockSize) % kAesBlockSize;
        parts.payloadLength = payload.size();
        parts.payloadBytes = SecretWriter().bytes(payload).fill(padding).take();
        Bytes iv = payloadIv();
        PAL_TRY(palCryptoEncrypt(parts.payloadBytes, secret, iv, PAL_CRYPTO_AES_CBC));
    }
    PAL_TRY_ASSIGN(parts.templatePart, scsSensorSignEncTemplateData(*sensor.scs, data, secret));
    return parts;
}

}  // namespace

PalStatus ksrUseAppStorage(const KsrSensor& sensor, const DssAppStorage& appStorage) {
    PAL_TRY_ASSIGN(SecretBytes place, ksrKeyBlockPlaceOf(appStorage));
    sensor.scs->applicationPlace.set(std::move(place));
    return scsSensorUpdateSecureDataMode(*sensor.scs, appStorage.name);
}

bool ksrSensorProtectsTemplates(const KsrSensor& sensor) {
    const ScsSensor& scs = *sensor.scs;
    return (scsSensorUsesSecureChannel(scs) && scsSensorHasSecureFirmware(scs)) || scsSensorIsEncryptionRequired(scs);
}

bool ksrTemplateNeedsUserKey(const KsrSensor& sensor, const TemplateRecord& record) {
    return isProtectable(sensor, record) && scsSensorIsSecureDataMode(*sensor.scs);
}

Result<PackedTemplate> ksrTemplatePack(const KsrSensor& sensor, const TemplateRecord& record, TemplateSecrets secrets,
                                       DssUser& user, KeyPlace place) {
    if (record.data.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const bool isProtected = isProtectable(sensor, record);
    PackedParts parts{secretCopyOf(record.data), secrets.payload.size(), secretCopyOf(secrets.payload)};
    if (isProtected) {
        PAL_TRY_ASSIGN(parts, scsSensorIsSecureDataMode(*sensor.scs)
                                  ? ksrTemplateProtect(sensor, record.data, secrets, user, place)
                                  : protectWithPayload(sensor, record.data, secrets.payload));
    }
    return PackedTemplate{ksrPackedRecordWrite({.isProtected = isProtected,
                                                .finger = static_cast<uint8_t>(record.finger),
                                                .payloadLength = static_cast<uint32_t>(parts.payloadLength),
                                                .payloadBytes = parts.payloadBytes,
                                                .templatePart = parts.templatePart,
                                                .hasFeatures = record.features != 0}),
                          std::move(parts.sealedRecord)};
}

Result<UnpackedTemplate> ksrTemplateUnpack(const KsrSensor& sensor, ByteView packed) {
    PAL_TRY_ASSIGN(const PackedTemplateRecord parts,
                   ksrPackedRecordRead(packed, scsSensorIsSecureDataMode(*sensor.scs)));
    ScsTemplateData opened;
    if (parts.isProtected) {
        if (!ksrSensorProtectsTemplates(sensor)) return palFail(KSR_STATUS_BAD_PACKED_TEMPLATE);
        PAL_TRY_ASSIGN(opened, scsSensorDecVerifyTemplateData(*sensor.scs, parts.templatePart));
    }
    PAL_TRY_ASSIGN(const TemplatePtr record,
                   ksrTemplateRecordCreate(parts.isProtected ? ByteView(opened.first) : parts.templatePart));
    record->finger = parts.finger;
    record->features = parts.hasFeatures;
    return UnpackedTemplate{record, parts};
}

Result<SecretBytes> ksrTemplateOpenPayload(const PackedTemplateRecord& parts, ByteView secret) {
    if (parts.payloadBytes.empty()) return secretCopyOf(secret);
    if (secret.size() != kUserKeySize) return palFail(KSR_STATUS_BAD_PACKED_TEMPLATE);
    SecretBytes payload = secretCopyOf(parts.payloadBytes);
    Bytes iv = payloadIv();
    PAL_TRY(palCryptoDecrypt(payload, secret, iv, PAL_CRYPTO_AES_CBC));
    payload.resize(parts.payloadLength);
    return payload;
}

}  // namespace ksr
