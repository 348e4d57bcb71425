#include "scs/security/secrets.h"

#include "pal/crypto/hash.h"
#include "pal/event_log.h"
#include "scs/commands/secure_builders.h"
#include "scs/flash/partition.h"
#include "scs/security/sealing.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

using Slot = ScsSecretSlot;
using Storage = ScsSecretStorage;
using enum ScsSecretProtection;

constexpr uint32_t kSlotLimit = 1000;
constexpr uint32_t kKeyNotStoredEvent = 0xC004001B;
constexpr uint32_t kKeyNotInFlashEvent = 0xC0030021;

struct SecretValue {
    std::string key;
    std::string name;
};

Result<SecretValue> valueOfSlot(const SensorDevice& device, Slot slot) {
    const auto number = static_cast<uint32_t>(slot);
    if (number >= kSlotLimit) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY_ASSIGN(std::string key, scsDeviceIdentityKey(device));
    return SecretValue{std::move(key), std::to_string(number)};
}

Result<XksnEntryType> scsSecretMapSlot(Slot slot) {
    const auto number = static_cast<uint32_t>(slot);
    if (number >= static_cast<uint32_t>(XksnEntryType::Free)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return static_cast<XksnEntryType>(number);
}

ScsTask<Result<SecretBytes>> readBlob(ScsTaskLink& link, Slot slot, Storage storage) {
    PAL_CO_TRY_ASSIGN(const SecretValue value, valueOfSlot(link.device(), slot));
    if (storage == Storage::Registry) co_return palRegReadBinary(value.key, value.name);
    PAL_CO_TRY_ASSIGN(const XksnEntryType type, scsSecretMapSlot(slot));
    co_return co_await xksnTaskPartitionRead(link, type);
}

ScsTask<PalStatus> writeBlob(ScsTaskLink& link, Slot slot, Storage storage, ByteView blob) {
    PAL_CO_TRY_ASSIGN(const SecretValue value, valueOfSlot(link.device(), slot));
    if (storage == Storage::Registry) co_return palRegWriteBinary(value.key, value.name, blob);
    PAL_CO_TRY_ASSIGN(const XksnEntryType type, scsSecretMapSlot(slot));
    co_return co_await xksnTaskPartitionWrite(link, type, blob);
}

ScsTask<PalStatus> storeOrReport(ScsTaskLink& link, Slot slot, Storage storage, ScsSecretProtection protection,
                                 ByteView secret) {
    const PalStatus status = co_await scsTaskSharedSecretStore(link, slot, storage, protection, secret);
    if (status != PAL_STATUS_SUCCESS) palEventLog(PAL_EVENTLOG_ERROR, kKeyNotStoredEvent, "Result:0x111");
    co_return status;
}

Result<SecretBytes> patchDigest(ScsSensor& sensor, ByteView patch) {
    const Result<SecretBytes> key = scsSensorGetPairingKey(sensor);
    if (key.ok()) return palCryptoHmac(patch, *key, PAL_CRYPTO_SHA256);
    PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(sensor));
    if (std::pair<int, int>(version.major, version.minor) <= std::pair(4, 20)) return palFail(key.status());
    return SecretBytes(kSha256Size);
}

}  // namespace

PalStatus scsSharedSecretStore(ScsSensor& sensor, Slot slot, Storage storage, ScsSecretProtection protection,
                               ByteView secret) {
    return scsRunInPlace(
        sensor, [&](ScsTaskLink& link) { return scsTaskSharedSecretStore(link, slot, storage, protection, secret); });
}

ScsTask<PalStatus> scsTaskSharedSecretStore(ScsTaskLink& link, Slot slot, Storage storage,
                                            ScsSecretProtection protection, ByteView secret) {
    PAL_CO_TRY_ASSIGN(const SecretBytes blob, protection == Sealed ? scsSecretSeal(secret) : secretCopyOf(secret));
    PAL_CO_TRY(co_await writeBlob(link, slot, storage, blob));
    if (slot == Slot::PairingKey) link.device().security.pairingKey.set({});
    co_return PAL_STATUS_SUCCESS;
}

Result<SecretBytes> scsSharedSecretFetch(ScsSensor& sensor, Slot slot, Storage storage, ScsSecretProtection protection,
                                         size_t length) {
    return scsRunInPlace(
        sensor, [&](ScsTaskLink& link) { return scsTaskSharedSecretFetch(link, slot, storage, protection, length); });
}

ScsTask<Result<SecretBytes>> scsTaskSharedSecretFetch(ScsTaskLink& link, Slot slot, Storage storage,
                                                      ScsSecretProtection protection, size_t length) {
    const bool cacheable = slot == Slot::PairingKey && length == kPairingKeySize;
    if (const ProtectedSecret cached = link.device().security.pairingKey.get(); cacheable && !cached.empty()) {
        co_return cached.reveal();
    }

    PAL_CO_TRY_ASSIGN(const SecretBytes blob, co_await readBlob(link, slot, storage));
    if (blob.empty()) co_return palFail(PAL_STATUS_NOT_FOUND);
    PAL_CO_TRY_ASSIGN(SecretBytes secret, protection == Sealed ? scsSecretUnseal(blob) : blob);
    if (cacheable && secret.size() == length) {
        link.device().security.pairingKey.set(ProtectedSecret::of(secret).valueOr({}));
    }
    secret.resize(std::min(secret.size(), length));
    co_return secret;
}

PalStatus scsSharedSecretDelete(ScsSensor& sensor, Slot slot) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    PAL_TRY_ASSIGN(const SecretValue value, valueOfSlot(*device, slot));
    if (slot == Slot::PairingKey) device->security.pairingKey.set({});
    return palRegKeyExists(value.key) ? palRegDeleteValue(value.key, value.name) : PAL_STATUS_SUCCESS;
}

Result<SecretBytes> scsSensorGetSharedKey(ScsSensor& sensor, size_t length, Slot slot, ScsKeySource source) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return scsTaskGetSharedKey(link, length, slot, source); });
}

ScsTask<Result<SecretBytes>> scsTaskGetSharedKey(ScsTaskLink& link, size_t length, Slot slot, ScsKeySource source) {
    if (source == ScsKeySource::Registry || source == ScsKeySource::Sensor) {
        const Storage storage = source == ScsKeySource::Sensor ? Storage::Sensor : Storage::Registry;
        co_return co_await scsTaskSharedSecretFetch(link, slot, storage,
                                                    slot == Slot::SensorCertificate ? Plain : Sealed, length);
    }
    Result<SecretBytes> inFlash = co_await scsTaskSharedSecretFetch(link, slot, Storage::Sensor, Sealed, length);
    if (inFlash.ok()) co_return inFlash;
    palEventLog(PAL_EVENTLOG_ERROR, kKeyNotInFlashEvent, "Result:0x%08X", KSR_STATUS_KEY_NOT_IN_FLASH);
    PAL_CO_TRY_ASSIGN(SecretBytes key,
                      co_await scsTaskSharedSecretFetch(link, slot, Storage::Registry, Sealed, length));
    if (source == ScsKeySource::SensorThenMigrate) {
        const PalStatus moved = co_await scsTaskSharedSecretStore(link, slot, Storage::Sensor, Sealed, key);
        if (moved == PAL_STATUS_SUCCESS) palTolerate(scsSharedSecretDelete(link.sensor(), slot));
    }
    co_return key;
}

Result<SecretBytes> scsSensorGetPairingKey(ScsSensor& sensor) {
    return scsSensorGetSharedKey(sensor, kPairingKeySize, Slot::PairingKey, ScsKeySource::SensorThenRegistry);
}

PalStatus scsSensorStoreOwnerKeys(ScsSensor& sensor, ByteView keyA, ByteView keyB) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return scsTaskStoreOwnerKeys(link, keyA, keyB); });
}

ScsTask<PalStatus> scsTaskStoreOwnerKeys(ScsTaskLink& link, ByteView keyA, ByteView keyB) {
    PAL_CO_TRY(co_await storeOrReport(link, Slot::PairingKey, Storage::Sensor, Sealed, keyA));
    co_return co_await storeOrReport(link, Slot::ResetKey, Storage::Sensor, Sealed, keyB);
}

PalStatus scsSensorStoreOwnerKeysEx(ScsSensor& sensor, ByteView ownerRecord) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return scsTaskStoreOwnerKeysEx(link, ownerRecord); });
}

ScsTask<PalStatus> scsTaskStoreOwnerKeysEx(ScsTaskLink& link, ByteView ownerRecord) {
    co_return co_await storeOrReport(link, Slot::HostModulus, Storage::Sensor, Plain, ownerRecord);
}

PalStatus scsSensorMoveSecretToSensor(ScsSensor& sensor, ByteView secret, Slot slot) {
    if (secret.empty()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const PalStatus inRegistry = scsRunInPlace(
        sensor, [&](ScsTaskLink& link) { return storeOrReport(link, slot, Storage::Registry, Sealed, secret); });
    // One copy is enough to go on with.
    if (scsSharedSecretStore(sensor, slot, Storage::Sensor, Sealed, secret) != PAL_STATUS_SUCCESS) return inRegistry;

    PAL_TRY_ASSIGN(const SecretBytes copy, scsSensorGetSharedKey(sensor, secret.size(), slot, ScsKeySource::Sensor));
    return sameSecret(copy, secret) ? scsSharedSecretDelete(sensor, slot) : PAL_STATUS_SUCCESS;
}

Result<SecretBytes> scsSensorOwnerSecretHash(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SecretBytes secret,
                   scsSensorIsSecurityMode5(sensor)
                       ? scsSharedSecretFetch(sensor, Slot::HostModulus, Storage::Sensor, Plain, kRsa2048Size)
                       : scsSensorGetPairingKey(sensor));
    return palCryptoDigest(secret, PAL_CRYPTO_SHA256);
}

Result<Bytes> scsSensorBuildPatchBlob(ScsSensor& sensor, ByteView patch) {
    constexpr uint16_t kDigestRecord = 2;
    PAL_TRY_ASSIGN(const SecretBytes digest, patchDigest(sensor, patch));
    return ByteWriter().u16(kDigestRecord).u16(kSha256Size).bytes(digest).bytes(patch).take();
}

}  // namespace ksr
