// The handle through which everyone uses a sensor. It names a device path and is bound to the device there; when the
// device goes away the handle stays, unbound, and its calls answer KSR_STATUS_SENSOR_NOT_OPEN.
#pragma once

#include "scs/client.h"
#include "scs/device/sensor_device.h"

namespace ksr {

struct ScsSensor : std::enable_shared_from_this<ScsSensor> {
    ScsSensor(ScsClient& owner, std::string name)
        : subsystem(owner.subsystem), client(owner.weak_from_this()), deviceName(std::move(name)) {}

    ScsSubsystem& subsystem;
    const std::weak_ptr<ScsClient> client;
    const std::string deviceName;
    Locked<SensorDevicePtr> device;  // set and cleared on the pumping thread only
    std::atomic<uint8_t> interfaceType = 0;
    Locked<std::vector<ScsSensorListener>> listeners;
    ScsLedState led;
    // Whether template data goes through the sensor's protection. It follows the application that holds this handle,
    // so another application that uses the same device does not change it under a workflow of this one.
    std::atomic<bool> secureDataMode = false;
    // An opaque digest of where the users of that application live, for the key block to be asked by; empty until the
    // application has used the handle with its users.
    Locked<SecretBytes> applicationPlace;
};

using ScsSensorPtr = std::shared_ptr<ScsSensor>;

// Binds to a device in any state. PAL_STATUS_SENSOR_NOT_FOUND when the name begins with no device's path.
void scsSensorOpen(ScsClient& client, std::string deviceName, Completion<ScsSensorPtr> completion);
// Only to a device that is ready: else KSR_STATUS_SENSOR_NOT_READY or KSR_STATUS_SENSOR_FAILED.
void scsSensorOpenEx(ScsClient& client, std::string deviceName, Completion<ScsSensorPtr> completion);
// Also closes a handle that has lost its device.
void scsSensorClose(ScsSensor& sensor, Completion<> completion = {});

// scsSensorOpen and scsSensorClose, done when they return. On the pumping thread they take no turn of the queue.
Result<ScsSensorPtr> scsSensorOpenSync(ScsClient& client, std::string deviceName);
PalStatus scsSensorCloseSync(ScsSensor& sensor);

PalStatus scsSensorCheck(const ScsSensor& sensor);
// A reference to the bound device. Off the pumping thread it is good for the device's atomic and Locked<> members.
Result<SensorDevicePtr> scsDeviceAcquire(const ScsSensor& sensor);
bool scsSensorSameDevice(const ScsSensor& a, const ScsSensor& b);

// Binds a handle again if a device of its name is ready; no failure if none is.
PalStatus scsSensorBindDevice(ScsSensor& sensor);
// The same for every handle whose name begins with the path. Pumping thread only.
void scsSubsystemRebindSensors(ScsSubsystem& subsystem, std::string_view devicePath);

// Whether the installation lets services use the device: true unless it lists some, and not this one.
bool scsIsServiceDevice(std::string_view deviceName);

// scsRun for a body that takes the sensor's SensorDevice&.
template <class Body>
auto scsOnDevice(ScsSensor& sensor, Body&& body, ScsWorkItemId id = ScsWorkItemId::Noop) {
    using Returned = std::invoke_result_t<Body, SensorDevice&>;
    if (const PalStatus bound = scsSensorCheck(sensor); bound != PAL_STATUS_SUCCESS) return Returned(bound);
    const auto onDevice = [&]() -> Returned {
        PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
        return body(*device);
    };
    return scsRun(sensor.subsystem, onDevice, id);
}

// Runs `access` on the device on the calling thread, without waiting: for its atomic and Locked<> members only.
// Gives a Result of what `access` returns, or a bare status when that is nothing.
template <class Access>
auto scsQuickAccess(const ScsSensor& sensor, Access&& access) -> Outcome<std::invoke_result_t<Access, SensorDevice&>> {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    if constexpr (std::is_void_v<std::invoke_result_t<Access, SensorDevice&>>) {
        access(*device);
        return PAL_STATUS_SUCCESS;
    } else {
        return access(*device);
    }
}

}  // namespace ksr
