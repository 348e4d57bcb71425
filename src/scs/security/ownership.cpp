#include "scs/security/ownership.h"

#include "pal/crypto/rsa.h"
#include "scs/commands/commands.h"
#include "scs/config/patches.h"
#include "scs/flash/db_area.h"
#include "scs/flash/partition.h"
#include "scs/flash/pre_boot.h"
#include "scs/flash/raw_backup.h"
#include "scs/security/channel.h"
#include "scs/security/secrets.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

// The sensor erases its flash before it answers.
constexpr Millis kOwnershipPipeTimeout = 90000;

// In the version record's owner-key flags.
constexpr uint8_t kLongOwnerKeyFlag = 0x08;
constexpr uint8_t kWantsHostKeyFlag = 0x10;

PalStatus setCommandPipeTimeouts(SensorRecord& transport, PipeTimeouts timeouts) {
    const PalStatus reply = palSensorSetPipeTimeout(transport, UsbPipe::Reply, timeouts.reply);
    return firstFailure(reply, palSensorSetPipeTimeout(transport, UsbPipe::Request, timeouts.request));
}

template <class Command>
auto withLongPipeTimeouts(SensorDevice& device, Command command) -> decltype(command()) {
    using Answer = decltype(command());
    PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
    PAL_TRY_ASSIGN(const PipeTimeouts usual, palSensorGetPipeTimeouts(*transport));
    const PalStatus lengthened = setCommandPipeTimeouts(*transport, {kOwnershipPipeTimeout, kOwnershipPipeTimeout});
    Answer answer = lengthened == PAL_STATUS_SUCCESS ? command() : Answer(lengthened);
    palTolerate(setCommandPipeTimeouts(*transport, usual));
    return answer;
}

// Stores the private half, and gives the modulus as the sensor wants it.
Result<Bytes> makeHostKey(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const RsaKeyPair pair, palCryptoRsaKeyPairGenerate(8 * kRsa2048Size, RsaUsage::Signature));
    PAL_TRY_ASSIGN(SecretBytes blob, palCryptoRsaPrivateKeyBlobGet(pair.privateKey));
    blob.resize(kHostPrivateKeySize);
    PAL_TRY(scsSharedSecretStore(sensor, ScsSecretSlot::HostPrivateKey, ScsSecretStorage::Sensor,
                                 ScsSecretProtection::Sealed, blob));
    return reversedCopyOf(pair.publicKey.modulus);
}

PalStatus pairByCertificate(ScsSensor& sensor, SensorDevice& device, ScsOwnershipExParams params) {
    PAL_TRY_ASSIGN(params.flashSize, xksnFlashGetSize(sensor));
    PAL_TRY_ASSIGN(params.eraseBlockSize, xksnFlashGetBlockSize(sensor));
    Bytes madeModulus;
    if (params.modulus.empty() && (device.version.get()->ownerKeyFlags & kWantsHostKeyFlag) != 0) {
        PAL_TRY_ASSIGN(madeModulus, makeHostKey(sensor));
        params.modulus = madeModulus;
    }
    PAL_TRY(scsSensorLoadOwnershipPatchEx(sensor));
    PAL_TRY(scsSensorLoadOwnershipPatch(sensor, 0));
    PAL_TRY_ASSIGN(const SecretBytes record,
                   withLongPipeTimeouts(device, [&] { return scsCommandTakeOwnershipEx(sensor, params); }));
    return scsSensorStoreOwnerKeysEx(sensor, record);
}

PalStatus pairBySharedKey(ScsSensor& sensor, ByteView ownerKey) {
    PAL_TRY(scsSensorLoadOwnershipPatch(sensor, 0));
    PAL_TRY_ASSIGN(const ScsOwnerKeys keys, scsCommandTakeOwnership(sensor, ownerKey));
    return scsSensorStoreOwnerKeys(sensor, keys.keyA, keys.keyB);
}

PalStatus pairAndBackUp(ScsSensor& sensor, SensorDevice& device, const ScsOwnerParams& params) {
    PAL_TRY(device.isFirmware440Or460() ? pairByCertificate(sensor, device, params.extended)
                                        : pairBySharedKey(sensor, params.ownerKey));
    PAL_TRY(scsSensorBackupFlashRaw(sensor, ScsBackupTarget::Registry));
    return scsDeviceMarkAfterTakeOwner(device);
}

PalStatus scsSensorResetOwnershipLongTimeout(ScsSensor& sensor, SensorDevice& device, ByteView ownerKey) {
    SecretBytes resetKey;
    if (device.securityMode != ScsSecurityMode::Mode5) {
        PAL_TRY_ASSIGN(resetKey, scsSensorGetSharedKey(sensor, kPairingKeySize, ScsSecretSlot::ResetKey,
                                                       ScsKeySource::SensorThenRegistry));
    }
    return withLongPipeTimeouts(device, [&] { return scsCommandResetOwnership(sensor, ownerKey, resetKey); });
}

PalStatus prepareToErase(ScsSensor& sensor, const SensorDevice& device) {
    PAL_TRY(scsSensorUnloadPatch(sensor));
    return device.flash.size == 0 ? palFail(KSR_STATUS_NO_FLASH) : PAL_STATUS_SUCCESS;
}

// A sensor on its last owner keeps that owner, but not the users.
PalStatus eraseUsersOnly(ScsSensor& sensor, SensorDevice& device) {
    PAL_TRY(prepareToErase(sensor, device));
    PAL_TRY(xksnAreaOpen(sensor, XksnArea::Database));
    const PalStatus status = xksnDbAreaErase(sensor);
    xksnDbAreaForget(device);
    xksnAreaRelease(device, XksnArea::Database);
    return status;
}

// In security mode 3 the sensor leaves its flash to the host.
PalStatus forgetSharedKeys(ScsSensor& sensor, const SensorDevice& device) {
    palTolerate(scsSharedSecretDelete(sensor, ScsSecretSlot::PairingKey));
    palTolerate(scsSharedSecretDelete(sensor, ScsSecretSlot::ResetKey));
    PAL_TRY(prepareToErase(sensor, device));
    return xksnFlashEraseChip(sensor);
}

Result<uint32_t> readPreBootVersion(ScsSensor& sensor, SensorDevice& device) {
    if (!device.security.preBootImageVersion) {
        std::array<uint8_t, kFlashPageSize> header;
        PAL_TRY(xksnFlashReadHeader(sensor, header));
        device.security.preBootImageVersion = loadU32(header, kPreBootVersionAt);
    }
    return *device.security.preBootImageVersion;
}

}  // namespace

PalStatus scsSensorTakeOwnership(ScsSensor& sensor, const ScsOwnerParams& params) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(sensor));
        PAL_TRY_ASSIGN(const ScsOwnershipInfo ownerships, scsSensorGetOwnershipInfo(sensor));
        if (ownerships.info == 0) return palFail(KSR_STATUS_OWNERSHIP_EXHAUSTED);

        const XksnFlashLayout& layout = version.major >= 4 && version.minor >= 40 ? kFlashLayoutA : kFlashLayoutB;
        PAL_TRY(xksnAreaInit(sensor, XksnArea::Partition, layout.kind));
        const PalStatus status = pairAndBackUp(sensor, device, params);
        xksnAreaRelease(device, XksnArea::Partition);  // which wipes the new table, and the keys in it
        return status;
    });
}

PalStatus scsSensorResetOwnership(ScsSensor& sensor, ByteView ownerKey) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        if (!device.version.get()) return palFail(PAL_STATUS_NULL_ARGUMENT);
        if (!device.usesSecureChannel()) return palFail(KSR_STATUS_COMMAND_NOT_ALLOWED);
        PAL_TRY(scsSensorLoadOwnershipPatch(sensor, 1));

        const bool erasesItself = device.securityMode == ScsSecurityMode::Mode5;
        const PalStatus status = scsSensorResetOwnershipLongTimeout(sensor, device, ownerKey);
        if (status == KSR_STATUS_OWNERSHIP_EXHAUSTED && !erasesItself) {
            // A sensor without flash has no users to erase, and says so in place of the refusal.
            const PalStatus erased = eraseUsersOnly(sensor, device);
            if (erased == KSR_STATUS_NO_FLASH) return erased;
            palTolerate(erased);
        }
        PAL_TRY(status);

        xksnDbAreaForget(device);
        scsSslClose(device, erasesItself);
        return erasesItself ? PAL_STATUS_SUCCESS : forgetSharedKeys(sensor, device);
    });
}

Result<ScsOwnershipInfo> scsSensorGetOwnershipInfo(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice&) -> Result<ScsOwnershipInfo> {
        PAL_TRY(scsSensorLoadOwnershipPatch(sensor, 1));
        return scsCommandGetOwnershipInfo(sensor);
    });
}

Result<uint32_t> scsSensorGetOwnerKeySize(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(sensor));
    return (version.ownerKeyFlags & kLongOwnerKeyFlag) != 0 ? 256u : 128u;
}

Result<ScsSecurityInfo> scsSensorReadSecurityInfo(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<ScsSecurityInfo> {
        const bool owned = device.usesSecureChannel();
        return ScsSecurityInfo{.ownable = owned || device.securityMode == ScsSecurityMode::Mode2,
                               .owned = owned,
                               .channelEstablished = scsSslIsEstablished(device),
                               .preBootImageVersion = owned ? readPreBootVersion(sensor, device).valueOr(0) : 0};
    });
}

PalStatus scsSensorGetSecurityInfo(ScsSensor& sensor, Completion<ScsSecurityInfo> done) {
    PAL_TRY(scsSensorCheck(sensor));
    scsPost(sensor.subsystem, ScsWorkItemId::SensorGetSecurityInfo,
            [self = sensor.shared_from_this(), done = std::move(done)] { done(scsSensorReadSecurityInfo(*self)); });
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
