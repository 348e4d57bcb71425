#include "scs/sensor.h"

#include "pal/settings.h"
#include "pal/text.h"

namespace ksr {
namespace {

void bind(ScsSensor& sensor, const SensorDevicePtr& device) {
    sensor.interfaceType = device->driverInfo.get().interfaceType;
    sensor.device.set(device);
}

Result<ScsSensorPtr> open(ScsClient& client, const std::string& deviceName, ScsWorkItemId kind) {
    if (client.closing) return palFail(KSR_STATUS_UNKNOWN_CLIENT);
    const SensorDevicePtr device = scsDeviceFindByPath(client.subsystem, deviceName);
    if (!device) return palFail(PAL_STATUS_SENSOR_NOT_FOUND);
    if (kind == ScsWorkItemId::SensorOpenEx) {
        if (device->list == ScsDeviceList::Attached) return palFail(KSR_STATUS_SENSOR_NOT_READY);
        if (device->list == ScsDeviceList::Retry) return palFail(KSR_STATUS_SENSOR_FAILED);
    }
    const auto sensor = std::make_shared<ScsSensor>(client, deviceName);
    sensor->led.config = client.subsystem.led;
    bind(*sensor, device);
    return client.sensors.emplace_back(sensor);
}

void scsSensorOpenQueued(ScsClient& client, std::string deviceName, Completion<ScsSensorPtr> completion,
                         ScsWorkItemId kind) {
    scsPost(client.subsystem, kind,
            [owner = client.shared_from_this(), name = std::move(deviceName), completion = std::move(completion),
             kind] { completion(open(*owner, name, kind)); });
}

}  // namespace

void scsSensorOpen(ScsClient& client, std::string deviceName, Completion<ScsSensorPtr> completion) {
    scsSensorOpenQueued(client, std::move(deviceName), std::move(completion), ScsWorkItemId::SensorOpen);
}

void scsSensorOpenEx(ScsClient& client, std::string deviceName, Completion<ScsSensorPtr> completion) {
    scsSensorOpenQueued(client, std::move(deviceName), std::move(completion), ScsWorkItemId::SensorOpenEx);
}

void scsSensorClose(ScsSensor& sensor, Completion<> completion) {
    scsPost(sensor.subsystem, ScsWorkItemId::SensorClose,
            [self = sensor.shared_from_this(), completion = std::move(completion)] {
                const PalStatus status = scsSensorCloseSync(*self);
                if (completion) completion(status);
            });
}

Result<ScsSensorPtr> scsSensorOpenSync(ScsClient& client, std::string deviceName) {
    constexpr ScsWorkItemId kKind = ScsWorkItemId::SensorOpen;
    return scsRun(client.subsystem, [&] { return open(client, deviceName, kKind); }, kKind);
}

PalStatus scsSensorCloseSync(ScsSensor& sensor) {
    const ScsSensorPtr self = sensor.shared_from_this();
    const auto close = [&] {
        sensor.device.set(nullptr);
        if (const ScsClientPtr client = sensor.client.lock()) std::erase(client->sensors, self);
        return PAL_STATUS_SUCCESS;
    };
    return scsRun(sensor.subsystem, close, ScsWorkItemId::SensorClose);
}

PalStatus scsSensorCheck(const ScsSensor& sensor) { return scsDeviceAcquire(sensor).status(); }

Result<SensorDevicePtr> scsDeviceAcquire(const ScsSensor& sensor) {
    if (SensorDevicePtr device = sensor.device.get()) return device;
    return palFail(KSR_STATUS_SENSOR_NOT_OPEN);
}

bool scsSensorSameDevice(const ScsSensor& a, const ScsSensor& b) {
    const SensorDevicePtr device = a.device.get();
    return device && device == b.device.get();
}

PalStatus scsSensorBindDevice(ScsSensor& sensor) {
    return scsRun(sensor.subsystem, [&] {
        // A handle that was closed is in no list, and would never hear that its device has gone.
        const ScsClientPtr client = sensor.client.lock();
        if (!client || std::ranges::count(client->sensors, sensor.shared_from_this()) == 0) {
            return palFail(PAL_STATUS_NULL_ARGUMENT);
        }
        if (const auto device = sensor.subsystem.devices.find(sensor.deviceName, {ScsDeviceList::Active})) {
            bind(sensor, device);
        }
        return PAL_STATUS_SUCCESS;
    });
}

void scsSubsystemRebindSensors(ScsSubsystem& subsystem, std::string_view devicePath) {
    for (const ScsClientPtr& client : subsystem.clients) {
        for (const ScsSensorPtr& sensor : client->sensors) {
            if (palStrIStartsWith(sensor->deviceName, devicePath)) palTolerate(scsSensorBindDevice(*sensor));
        }
    }
}

bool scsIsServiceDevice(std::string_view deviceName) {
    constexpr std::string_view kServiceDevicesKey = R"(SOFTWARE\Kestrune\ServiceDevices)";
    return !palRegKeyExists(kServiceDevicesKey) || palRegReadDword(kServiceDevicesKey, deviceName, 0) == 1;
}

}  // namespace ksr
