#include "scs/sensor_info.h"

#include "pal/crypto/hash.h"
#include "scs/commands/commands.h"
#include "scs/security/secrets.h"

namespace ksr {
namespace {

// The application that keeps template data to itself on a mode-3 sensor.
constexpr std::string_view kSelfProtectingApplication = "Carvelstrand";

template <class Predicate>
bool holds(const ScsSensor& sensor, Predicate predicate, bool withoutDevice) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) -> bool { return std::invoke(predicate, device); })
        .valueOr(withoutDevice);
}

// For a sensor whose firmware has no UID of its own. A secure one gets a new UID with each owner.
Result<ScsSensorUid> deriveUid(ScsSensor& sensor, const SensorDevice& device) {
    const SensorDriverInfo info = device.driverInfo.get();
    ScsSensorUid uid{info.vendorId, info.productId};
    const std::optional<ScsFirmwareVersion> version = device.version.get();
    if (!version) return uid;

    ByteWriter source;
    source.bytes(version->identity);
    if (device.usesSecureChannel()) {
        PAL_TRY_ASSIGN(const SecretBytes hash, scsSensorOwnerSecretHash(sensor));
        source.bytes(hash);
    }
    PAL_TRY_ASSIGN(const SecretBytes digest, palCryptoDigest(source.written(), PAL_CRYPTO_MD5));
    storeBytes(uid.identifier, 0, digest);
    return uid;
}

}  // namespace

Result<SensorDriverInfo> scsSensorGetDriverInfo(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.driverInfo.get(); });
}

Result<uint8_t> scsSensorGetType(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDriverInfo info, scsSensorGetDriverInfo(sensor));
    if (info.sensorType == 0) return palFail(KSR_STATUS_UNKNOWN_SENSOR_TYPE);
    return info.sensorType;
}

Result<uint32_t> scsSensorGetPacketSize(const ScsSensor& sensor) {
    // Sensors of these two types move half a packet at a time.
    constexpr std::array<uint8_t, 2> kHalfPacketTypes{kExternalClockSensorType, 3};
    constexpr uint32_t kHalfPacketSize = kBulkPacketSize / 2;
    PAL_TRY_ASSIGN(const SensorDriverInfo info, scsSensorGetDriverInfo(sensor));
    return std::ranges::count(kHalfPacketTypes, info.sensorType) != 0 ? kHalfPacketSize : uint32_t{kBulkPacketSize};
}

Result<std::string> scsSensorGetDevicePath(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.path; });
}

Result<uint32_t> scsSensorGetFlexId(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.settings.flexId.load(); });
}

Result<uint32_t> scsSensorGetFlashSize(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.flash.size.load(); });
}

Result<uint32_t> scsSensorGetSubsystemFlags(const ScsSensor& sensor) {
    PAL_TRY(scsSensorCheck(sensor));
    return sensor.subsystem.flags;
}

Result<bool> scsSensorIsReady(const ScsSensor& sensor) {
    // Being initialised is being in that list; a device that waits elsewhere, as for its restart, is not held back.
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.list != ScsDeviceList::Attached; });
}

Result<ScsFirmwareVersion> scsSensorGetFirmwareVersion(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (const std::optional<ScsFirmwareVersion> version = device->version.get()) return *version;
    return palFail(KSR_STATUS_SENSOR_NOT_OPEN);
}

Result<uint8_t> scsSensorGetPatchLevel(const ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (const std::optional<ScsFirmwareVersion> version = device->version.get()) return version->patchLevel;
    return palFail(PAL_STATUS_NULL_ARGUMENT);
}

Result<std::string> scsSensorGetVersionText(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (std::string cached = device->versionText.get(); !cached.empty()) return cached;
    if (!device->version.get()) return scsCommandGetVersion(sensor);
    return scsDeviceFormatVersionText(*device);
}

Result<ScsSensorUid> scsSensorGetUid(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if (const std::optional<ScsSensorUid> cached = device->uid.get(); cached && cached->productId != 0) return *cached;
    return device->tulmarFirmware ? scsCommandGetUid(sensor) : deriveUid(sensor, *device);
}

Result<ScsChipFamily> scsSensorGetChipFamily(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.family.load(); });
}

bool scsSensorIsSorvixFamily(const ScsSensor& sensor) { return holds(sensor, &SensorDevice::isSorvix, false); }

bool scsSensorIsPelmoFamily(const ScsSensor& sensor) { return holds(sensor, &SensorDevice::isPelmo, false); }

bool scsSensorIsFirmware440Or460(const ScsSensor& sensor) {
    return holds(sensor, &SensorDevice::isFirmware440Or460, false);
}

bool scsSensorIsFirmware460(const ScsSensor& sensor) {
    return holds(sensor, [](SensorDevice& device) { return device.isFirmware(4, 60); }, false);
}

bool scsSensorUsesSecureChannel(const ScsSensor& sensor) {
    return holds(sensor, &SensorDevice::usesSecureChannel, true);
}

bool scsSensorIsSecurityMode3(const ScsSensor& sensor) {
    return holds(sensor, [](SensorDevice& device) { return device.securityMode == ScsSecurityMode::Mode3; }, true);
}

bool scsSensorIsSecurityMode5(const ScsSensor& sensor) {
    return holds(sensor, [](SensorDevice& device) { return device.securityMode == ScsSecurityMode::Mode5; }, true);
}

bool scsSensorIsEncryptionRequired(const ScsSensor& sensor) {
    return holds(sensor, &SensorDevice::requiresEncryption, true);
}

bool scsSensorHasSecureFirmware(const ScsSensor& sensor) { return holds(sensor, &SensorDevice::secureFirmware, true); }

bool scsSensorIsVipCapable(const ScsSensor& sensor) {
    return holds(sensor, [](SensorDevice& device) { return device.tulmarFirmware && device.secureFirmware; }, true);
}

bool scsSensorIsSecureDataMode(const ScsSensor& sensor) {
    return holds(sensor, [&](SensorDevice&) { return sensor.secureDataMode.load(); }, true);
}

Result<bool> scsSensorIsSecurityMode2(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.securityMode == ScsSecurityMode::Mode2; });
}

PalStatus scsSensorUpdateSecureDataMode(ScsSensor& sensor, std::string_view applicationName) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) {
        const ScsSecurityMode mode = device.securityMode;
        sensor.secureDataMode =
            device.requiresEncryption() || mode == ScsSecurityMode::Mode5 ||
            (mode == ScsSecurityMode::Mode3 && !applicationName.starts_with(kSelfProtectingApplication));
    });
}

}  // namespace ksr
