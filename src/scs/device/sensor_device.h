// One attached sensor: its transport, and everything that is known about it. The locking rule is in scs/subsystem.h.
//
// The subsystem's lists own it. Once it was given up (scsDeviceRetire) it is only memory, which whoever holds the last
// reference frees, on any thread.
#pragma once

#include "pal/device/sensor.h"
#include "scs/calibration/calibration_state.h"
#include "scs/capture/capture_state.h"
#include "scs/config/init_state.h"
#include "scs/device/device_lists.h"
#include "scs/device/identity.h"
#include "scs/device/settings.h"
#include "scs/device/transfers.h"
#include "scs/flash/flash_state.h"
#include "scs/security/security_state.h"

namespace ksr {

struct ScsSubsystem;

struct SensorDevice : std::enable_shared_from_this<SensorDevice> {
    SensorDevice(ScsSubsystem& owner, std::string devicePath) : subsystem(owner), path(std::move(devicePath)) {}

    ScsSubsystem& subsystem;
    const std::string path;

    std::unique_ptr<SensorRecord> transport;  // null while the device is closed
    ScsDeviceQueues queues;
    std::atomic<Millis> lastActivityTick = palTimeGetMs();
    std::optional<Millis> lastSpiTransferTick;

    std::atomic<ScsDeviceList> list = ScsDeviceList::None;
    Deadline housekeeping{0};  // in the retry and removed lists: when it is restarted or given up
    uint32_t retryCount = 0;

    Locked<SensorDriverInfo> driverInfo;
    Locked<std::optional<ScsFirmwareVersion>> version;
    Locked<std::string> versionText;  // initialisation fills in these two
    Locked<std::optional<ScsSensorUid>> uid;
    std::atomic<ScsChipFamily> family = ScsChipFamily::None;
    std::atomic<ScsSecurityMode> securityMode = ScsSecurityMode::Plain;
    std::atomic<bool> tulmarFirmware = false;
    std::atomic<bool> secureFirmware = false;

    ScsDeviceSettings settings;
    ScsInitState init;
    ScsConfigState config;
    ScsPatchState patches;
    ScsFlashState flash;
    ScsSecurityState security;
    ScsCaptureState capture;
    ScsCalibrationState calibration;
    // A run of commands that nothing may come between has begun on it and not yet ended. Set on the pumping thread.
    std::atomic<bool> heldByRun = false;

    // Any thread.
    bool isSorvix() const { return family == ScsChipFamily::Sorvix || family == ScsChipFamily::SorvixTulmar; }
    bool isPelmo() const { return family == ScsChipFamily::Pelmo; }
    bool isFirmware(uint8_t major, uint8_t minor) const {
        const std::optional<ScsFirmwareVersion> known = version.get();
        return known && known->is(major, minor);
    }
    bool isFirmware440Or460() const { return isFirmware(4, 40) || isFirmware(4, 60); }
    bool usesSecureChannel() const {
        return securityMode == ScsSecurityMode::Mode3 || securityMode == ScsSecurityMode::Mode5;
    }
    bool requiresEncryption() const { return tulmarFirmware || isPelmo() || isFirmware(4, 0); }
};

// An open device that is in no list yet. It takes over the authentication record that the subsystem kept.
Result<SensorDevicePtr> scsDeviceCreate(ScsSubsystem& subsystem, std::string_view path,
                                        ScsReturnMarker returnMarker = ScsReturnMarker::New);
PalStatus scsDeviceOpen(SensorDevice& device, std::string_view path);
// Completions of commands and interrupt reads that are still due get KSR_STATUS_DEVICE_CLOSED. The state is kept.
void scsDeviceClose(SensorDevice& device);
// Closes it, takes it out of its list for good, and leaves its authentication record with the subsystem.
void scsDeviceRetire(SensorDevice& device);

// KSR_STATUS_SECURITY_FAILED for an owned sensor whose channel is not up, as after a handshake that failed: until a
// restart of the device sets it up, it is sent nothing that only the channel may carry. Any thread.
PalStatus scsDeviceCheckChannel(const SensorDevice& device);

// The open transport, or KSR_STATUS_SENSOR_NOT_OPEN.
Result<SensorRecord*> scsDeviceTransport(SensorDevice& device);

// The device that is active, being initialised or waiting for a retry, in that order, and whose path `name` begins
// with. Null when there is none.
SensorDevicePtr scsDeviceFindByPath(ScsSubsystem& subsystem, std::string_view name);

void scsDeviceSetReinitReason(SensorDevice& device, ScsReinitReason reason);

// Its own settings key; PAL_STATUS_NULL_ARGUMENT until it has told its version. Any thread.
Result<std::string> scsDeviceIdentityKey(const SensorDevice& device);

// From the version record as it is now; empty without one. Any thread.
std::string scsDeviceFormatVersionText(const SensorDevice& device);

}  // namespace ksr
