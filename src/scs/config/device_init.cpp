#include "scs/config/device_init.h"

#include "scs/hotplug.h"

namespace ksr {
namespace {

bool hasSecureFirmware(uint16_t productId) {
    return (productId >= 24 && productId <= 31) || (productId >= 40 && productId <= 47);
}

ScsSecurityMode securityModeOf(uint8_t nibble) {
    const auto mode = static_cast<ScsSecurityMode>(nibble);
    return mode >= ScsSecurityMode::Mode2 && mode <= ScsSecurityMode::Mode5 ? mode : ScsSecurityMode::Plain;
}

void broadcast(SensorDevice& device, ScsEventId id, PalStatus status = PAL_STATUS_SUCCESS) {
    scsEventBroadcast(device.subsystem, scsDeviceEvent(id, device.path, status));
}

void announce(SensorDevice& device) {
    if (device.init.returnMarker == ScsReturnMarker::BackAndRebind || device.subsystem.pnpSuspended) return;
    if (!std::exchange(device.init.announced, true)) broadcast(device, ScsEventId::Attached);
}

void reportFailure(SensorDevice& device) {
    const ScsReturnMarker marker = std::exchange(device.init.returnMarker, ScsReturnMarker::New);
    if (marker == ScsReturnMarker::New) broadcast(device, ScsEventId::InitFailed);
    scsServiceReportMalfunction(device.subsystem, device.path);
}

void reportReady(SensorDevice& device) {
    ScsSubsystem& subsystem = device.subsystem;
    subsystem.devices.move(device, ScsDeviceList::Active);
    const ScsReturnMarker marker = std::exchange(device.init.returnMarker, ScsReturnMarker::New);
    if (marker == ScsReturnMarker::Back) return broadcast(device, ScsEventId::ReadyAgain);

    device.init.initializedOnce = true;
    if (marker == ScsReturnMarker::BackAndRebind) scsSubsystemRebindSensors(subsystem, device.path);
    if (subsystem.pnpSuspended) return;
    const bool unowned = device.securityMode == ScsSecurityMode::Mode2;
    broadcast(device, ScsEventId::Ready, unowned ? KSR_STATUS_SENSOR_UNOWNED : PAL_STATUS_SUCCESS);
    const auto ready = static_cast<uint32_t>(subsystem.devices.in({ScsDeviceList::Active}).size());
    if (ready == palPnpGetSensorCount(*subsystem.monitor)) scsEventBroadcast(subsystem, scsAllReadyEvent(ready));
}

}  // namespace

ServiceVisit scsDeviceInitService(SensorDevice& device) {
    if (!device.init.initializedOnce && scsDeviceReadDriverInfo(device) != PAL_STATUS_SUCCESS) {
        reportFailure(device);
    } else {
        device.patches.loaded = {};
        announce(device);
        reportReady(device);
    }
    return {.busy = true};
}

// A run is one step, so none is ever under way.
void scsSensorDeviceInitComplete(SensorDevice&, bool) {}

PalStatus scsDeviceReadDriverInfo(SensorDevice& device) {
    PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
    PAL_TRY_ASSIGN(const SensorDriverInfo info, palSensorGetDeviceInfo(*transport));
    if (info.interfaceType != kUsbInterfaceType) return palFail(PAL_STATUS_OS_ERROR);
    device.driverInfo.set(info);
    device.family = scsChipFamilyLookup(info.productId);
    device.securityMode = securityModeOf(info.securityMode);
    device.tulmarFirmware = device.family == ScsChipFamily::SorvixTulmar;
    device.secureFirmware = device.tulmarFirmware && hasSecureFirmware(info.productId);
    device.flash.size = 0;
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
