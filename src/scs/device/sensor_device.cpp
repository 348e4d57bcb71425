#include "scs/device/sensor_device.h"

#include "pal/settings.h"
#include "pal/text.h"
#include "scs/flash/db_area.h"
#include "scs/subsystem.h"

namespace ksr {
namespace {

constexpr DwordSetting kWovarThreshold{kSensorKey, "WOVARthresh", 512};

}  // namespace

Result<SensorDevicePtr> scsDeviceCreate(ScsSubsystem& subsystem, std::string_view path, ScsReturnMarker returnMarker) {
    const auto device = std::make_shared<SensorDevice>(subsystem, std::string(path));
    PAL_TRY(scsDeviceOpen(*device, path));
    device->init.returnMarker = returnMarker;
    device->settings.wovar.value = kWovarThreshold.read();
    if (palStrIEquals(subsystem.keptAuthRecordPath, device->path)) {
        device->security.authRecord.set(std::exchange(subsystem.keptAuthRecord, {}));
    }
    return device;
}

PalStatus scsDeviceOpen(SensorDevice& device, std::string_view path) {
    PAL_TRY_ASSIGN(device.transport, palSensorOpen(*device.subsystem.platform, path));
    device.capture.abandon();
    xksnDbAreaForget(device);  // it may be written elsewhere before it comes back
    palTolerate(scsDeviceQueueEventRead(device));
    return PAL_STATUS_SUCCESS;
}

void scsDeviceClose(SensorDevice& device) {
    device.transport.reset();  // first, so that the completions below can start nothing new
    scsDeviceCancelCompletions(device, KSR_STATUS_DEVICE_CLOSED);
    const ScsDeviceQueues dropped = std::exchange(device.queues, {.lastSequence = device.queues.lastSequence});
    device.capture.abandon();
}

void scsDeviceRetire(SensorDevice& device) {
    const SensorDevicePtr self = device.shared_from_this();
    device.subsystem.devices.move(device, ScsDeviceList::None);
    scsDeviceClose(device);
    if (device.security.channel) device.security.channel->close(false);
    // Even none replaces the one that was kept: that belonged to a device given up before, perhaps another sensor.
    device.subsystem.keptAuthRecord =
        device.security.authRecord.with([](SecretBytes& held) { return std::exchange(held, {}); });
    device.subsystem.keptAuthRecordPath = device.path;
}

PalStatus scsDeviceCheckChannel(const SensorDevice& device) {
    const bool lacksChannel = device.usesSecureChannel() && !device.security.channelEstablished();
    return lacksChannel ? palFail(KSR_STATUS_SECURITY_FAILED) : PAL_STATUS_SUCCESS;
}

Result<SensorRecord*> scsDeviceTransport(SensorDevice& device) {
    if (!device.transport) return palFail(KSR_STATUS_SENSOR_NOT_OPEN);
    return device.transport.get();
}

SensorDevicePtr scsDeviceFindByPath(ScsSubsystem& subsystem, std::string_view name) {
    return subsystem.devices.find(name, {ScsDeviceList::Active, ScsDeviceList::Attached, ScsDeviceList::Retry});
}

void scsDeviceSetReinitReason(SensorDevice& device, ScsReinitReason reason) {
    device.settings.reinitReason = reason;
    if (reason != ScsReinitReason::None && device.security.channel) device.security.channel->reset();
}

Result<std::string> scsDeviceIdentityKey(const SensorDevice& device) {
    const std::optional<ScsFirmwareVersion> version = device.version.get();
    if (!version) return palFail(PAL_STATUS_NULL_ARGUMENT);
    return scsSensorIdentityKey(version->identity);
}

std::string scsDeviceFormatVersionText(const SensorDevice& device) {
    const std::optional<ScsFirmwareVersion> version = device.version.get();
    return version ? scsFormatVersionText(*version, device.settings.flexId) : std::string();
}

}  // namespace ksr
