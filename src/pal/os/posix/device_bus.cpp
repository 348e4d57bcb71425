// The in-process bus: the host plugs devices into it, and the library finds and watches them there.
#include "pal/os/device_bus.h"

#include <map>
#include <mutex>
#include <utility>

#include "pal/os/device_watch.h"
#include "pal/os/posix/native_bus.h"
#include "pal/os/posix/overlapped_record.h"
#include "pal/text.h"

namespace ksr {
namespace {

struct Device {
    std::string friendlyName;
    KsrDeviceChangeHandler onChange = nullptr;
    void* context = nullptr;
    bool present = false;
};

struct Bus {
    // Held while the listener runs, so that it hears of changes in the order they were made. Taken first.
    std::mutex listenerMutex;
    DeviceListener* listener = nullptr;
    uint8_t acLineStatus = 1;

    std::mutex devicesMutex;
    std::map<std::string, Device> devices;  // by path, in lower case
} bus;

class BusWatch : public DeviceWatch {
public:
    ~BusWatch() override {
        const std::lock_guard lock(bus.listenerMutex);
        bus.listener = nullptr;
    }
};

// Runs `use` on the device under the lock. False if there is no such device, or `use` says so.
template <class Use>
bool withDevice(std::string_view path, Use use) {
    const std::lock_guard lock(bus.devicesMutex);
    const auto found = bus.devices.find(palStrToLower(path));
    return found != bus.devices.end() && use(found->second);
}

bool requestChange(std::string_view path, KsrDeviceChange change) {
    return withDevice(path, [&](const Device& device) {
        if (change == KSR_DEVICE_RESTART && !device.present) return false;
        return device.onChange && device.onChange(device.context, change) == 0;
    });
}

PalStatus plug(const char* path, const char* friendlyName, KsrDeviceChangeHandler onChange, void* context) {
    if (!path || !friendlyName) return palFail(PAL_STATUS_NULL_ARGUMENT);
    return palGuarded([&] {
        const std::lock_guard lock(bus.listenerMutex);
        {
            const std::lock_guard devicesLock(bus.devicesMutex);
            Device& device = bus.devices[palStrToLower(path)];
            if (device.present) return palFail(PAL_STATUS_INVALID_PARAMETER);
            device = {friendlyName, onChange, context, true};
        }
        if (bus.listener) bus.listener->interfaceArrived(path);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus unplug(const char* path) {
    if (!path) return palFail(PAL_STATUS_NULL_ARGUMENT);
    return palGuarded([&] {
        const std::lock_guard lock(bus.listenerMutex);
        if (!withDevice(path, [](Device& device) { return std::exchange(device.present, false); })) {
            return PAL_STATUS_SENSOR_NOT_FOUND;
        }
        if (bus.listener) bus.listener->interfaceRemoved(path);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus forget(const char* path) {
    if (unplug(path) == PAL_STATUS_NULL_ARGUMENT) return PAL_STATUS_NULL_ARGUMENT;
    return palGuarded([&] {
        const std::lock_guard lock(bus.devicesMutex);
        return bus.devices.erase(palStrToLower(path)) ? PAL_STATUS_SUCCESS : PAL_STATUS_SENSOR_NOT_FOUND;
    });
}

void setAcLineStatus(uint8_t status) {
    const std::lock_guard lock(bus.listenerMutex);
    bus.acLineStatus = status;
    if (bus.listener) bus.listener->acLineChanged(status);
}

void beginTransfer(KsrOverlapped* overlapped) { overlapped->status = Overlapped::kPending; }

void completeTransfer(KsrOverlapped* overlapped, uint32_t status, uint32_t length) {
    // The record may be freed the moment its status is stored.
    const std::shared_ptr<IoEvent> event = overlapped->event;
    overlapped->transferred = length;
    overlapped->status = status;
    event->set();
}

}  // namespace

const KsrNativeBus kNativeBus{plug, unplug, forget, setAcLineStatus, beginTransfer, completeTransfer};

std::vector<std::string> palDrvrxUsbEnumerate(std::string_view name) {
    const std::lock_guard lock(bus.devicesMutex);
    std::vector<std::string> paths;
    for (const auto& [path, device] : bus.devices) {
        if (device.present && device.friendlyName == name) paths.push_back(path);
    }
    return paths;
}

std::optional<std::string> palDrvrxUsbGetFriendlyName(std::string_view devicePath) {
    std::optional<std::string> name;
    withDevice(devicePath, [&](const Device& device) {
        name = device.friendlyName;
        return true;
    });
    return name;
}

bool palDrvrxUsbRestartDevice(std::string_view devicePath) { return requestChange(devicePath, KSR_DEVICE_RESTART); }

bool palDrvrxUsbEnableDevice(std::string_view devicePath, bool enable) {
    return requestChange(devicePath, enable ? KSR_DEVICE_ENABLE : KSR_DEVICE_DISABLE);
}

std::optional<std::string> palDrvrxUsbHostControllerOf(std::string_view, std::string_view) { return std::nullopt; }

Result<std::unique_ptr<DeviceWatch>> DeviceWatch::start(DeviceListener& listener) {
    const std::lock_guard lock(bus.listenerMutex);
    if (bus.listener) return palFail(PAL_STATUS_WINDOW_CLASS_FAILED);
    auto watch = std::make_unique<BusWatch>();
    bus.listener = &listener;
    listener.acLineChanged(bus.acLineStatus);
    return watch;
}

void palReportDeviceLost(std::string_view devicePath) {
    const std::lock_guard lock(bus.listenerMutex);
    if (bus.listener) bus.listener->deviceLost(devicePath);
}

}  // namespace ksr
