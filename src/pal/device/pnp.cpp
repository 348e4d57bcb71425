#include "pal/device/pnp.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "pal/device/device_path.h"
#include "pal/device/sensor_names.h"
#include "pal/event_log.h"
#include "pal/os/device_bus.h"
#include "pal/os/device_watch.h"
#include "pal/os/usb.h"
#include "pal/platform.h"
#include "pal/text.h"

namespace ksr {
namespace {

constexpr uint32_t kEventForeignDevicePath = 0x80010029;

std::atomic<uint8_t> systemAcLineStatus = 0;

struct Subscriber {
    PnpCallback callback;
    bool pending = true;  // its announcement
};

struct KnownDevice {
    std::string path;  // in lower case
    uint32_t value;
    bool seen = false;
};

bool hasSensorName(std::string_view devicePath) {
    const auto name = palDrvrxUsbGetFriendlyName(devicePath);
    return name && std::ranges::count(kAcceptedSensorNames, *name) != 0;
}

}  // namespace

class PnpMonitor final : public DeviceListener {
public:
    explicit PnpMonitor(PalContext& platform) : platform_(platform) {}

    // Held while callbacks run, so that every subscriber hears of events one at a time and in order.
    std::mutex mutex;
    std::map<PnpSubscription, Subscriber> subscribers;
    uint32_t subscriptionsMade = 0;
    std::vector<KnownDevice> knownDevices;
    uint32_t sensorCount = 0;

    std::unique_ptr<DeviceWatch> watch;

    // These need the lock.
    std::vector<KnownDevice>::iterator findKnown(std::string_view devicePath) {
        const std::string path = palStrToLower(devicePath);
        return std::ranges::find_if(knownDevices, [&](const auto& device) { return device.path.starts_with(path); });
    }

    bool markSeen(std::string_view devicePath) {
        const auto device = findKnown(devicePath);
        if (device == knownDevices.end()) return false;
        device->seen = true;
        return true;
    }

    void broadcast(PnpEventKind kind, std::string_view devicePath, bool known = false) {
        const PnpEvent event{kind, palStrToLower(devicePath), known};
        for (const auto& [id, subscriber] : subscribers) subscriber.callback(event);
    }

    void announceDevices(const PnpCallback& callback) {
        for (const std::string_view name : kAcceptedSensorNames) {
            for (const std::string& path : palDrvrxUsbEnumerate(name)) {
                countArrival(path);
                callback({PnpEventKind::Arrival, palStrToLower(path), markSeen(path)});
            }
        }
        for (const KnownDevice& device : knownDevices) {
            if (!device.seen) callback({PnpEventKind::Removal, device.path, true});
        }
        if (sensorCount == 0) callback({PnpEventKind::NoSensor});
    }

private:
    void interfaceArrived(std::string_view devicePath) override {
        if (!hasSensorName(devicePath)) return;
        const std::lock_guard lock(mutex);
        countArrival(devicePath);
        broadcast(PnpEventKind::Arrival, devicePath);
    }

    void interfaceRemoved(std::string_view devicePath) override {
        if (hasSensorName(devicePath)) depart(PnpEventKind::Removal, devicePath);
    }

    void removalRequested(void* fileHandle) override {
        const auto devicePath = platform_.sensors.findByHandle(fileHandle);
        if (devicePath.ok()) depart(PnpEventKind::QueryRemove, *devicePath);
    }

    void deviceLost(std::string_view devicePath) override {
        const std::lock_guard lock(mutex);
        broadcast(PnpEventKind::DeviceLost, devicePath);
    }

    void acLineChanged(uint8_t status) override { systemAcLineStatus = status; }

    void countArrival(std::string_view devicePath) {
        if (!palSensorPathCheck(devicePath)) {
            palEventLog(PAL_EVENTLOG_WARNING, kEventForeignDevicePath, "%s", std::string(devicePath).c_str());
        }
        ++sensorCount;
    }

    void depart(PnpEventKind kind, std::string_view devicePath) {
        const std::lock_guard lock(mutex);
        if (sensorCount > 0) --sensorCount;
        broadcast(kind, devicePath);
    }

    PalContext& platform_;
};

Result<PnpMonitorPtr> palPnpOpen(PalContext& platform) {
    auto monitor = std::make_unique<PnpMonitor>(platform);
    PAL_TRY_ASSIGN(monitor->watch, DeviceWatch::start(*monitor));
    return PnpMonitorPtr(monitor.release());
}

void PnpMonitorCloser::operator()(PnpMonitor* monitor) const {
    monitor->watch.reset();
    delete monitor;
    palWinUsbUnload();
}

PnpSubscription palPnpSubscribe(PnpMonitor& monitor, PnpCallback callback) {
    const std::lock_guard lock(monitor.mutex);
    const PnpSubscription subscription{++monitor.subscriptionsMade};
    monitor.subscribers[subscription] = {std::move(callback)};
    return subscription;
}

void palPnpUnsubscribe(PnpMonitor& monitor, PnpSubscription subscription) {
    const std::lock_guard lock(monitor.mutex);
    monitor.subscribers.erase(subscription);
}

void palPnpRescan(PnpMonitor& monitor) {
    const std::lock_guard lock(monitor.mutex);
    for (auto& [id, subscriber] : monitor.subscribers) {
        if (std::exchange(subscriber.pending, false)) monitor.announceDevices(subscriber.callback);
    }
}

void palPnpNotify(PnpMonitor& monitor, std::string_view devicePath, PnpEventKind kind) {
    const std::lock_guard lock(monitor.mutex);
    monitor.broadcast(kind, devicePath, kind == PnpEventKind::Arrival && monitor.markSeen(devicePath));
}

uint32_t palPnpGetSensorCount(PnpMonitor& monitor) {
    const std::lock_guard lock(monitor.mutex);
    return monitor.sensorCount;
}

void palPnpClearSensorCount(PnpMonitor& monitor) {
    const std::lock_guard lock(monitor.mutex);
    if (!monitor.subscribers.empty()) monitor.sensorCount = 0;
}

void palPnpDeviceAdd(PnpMonitor& monitor, std::string_view devicePath, uint32_t value) {
    const std::lock_guard lock(monitor.mutex);
    if (monitor.findKnown(devicePath) != monitor.knownDevices.end()) return;
    monitor.knownDevices.push_back({palStrToLower(devicePath), value});
}

void palPnpDeviceRemove(PnpMonitor& monitor, std::string_view devicePath) {
    const std::lock_guard lock(monitor.mutex);
    const auto device = monitor.findKnown(devicePath);
    if (device != monitor.knownDevices.end()) monitor.knownDevices.erase(device);
}

Result<uint32_t> palPnpDeviceFind(PnpMonitor& monitor, std::string_view devicePath) {
    const std::lock_guard lock(monitor.mutex);
    const auto device = monitor.findKnown(devicePath);
    if (device == monitor.knownDevices.end()) return PAL_STATUS_ENTRY_NOT_FOUND;
    return device->value;
}

bool palPnpDeviceIsKnown(PnpMonitor& monitor, std::string_view devicePath) {
    return palPnpDeviceFind(monitor, devicePath).ok();
}

void palPnpDeviceMark(PnpMonitor& monitor, std::string_view devicePath) {
    const std::lock_guard lock(monitor.mutex);
    monitor.markSeen(devicePath);
}

void palPnpDeviceClearMarks(PnpMonitor& monitor) {
    const std::lock_guard lock(monitor.mutex);
    for (KnownDevice& device : monitor.knownDevices) device.seen = false;
}

AcLineStatus palPnpGetAcLineStatus() {
    switch (systemAcLineStatus) {
        case 0: return AcLineStatus::Battery;
        case 1: return AcLineStatus::Mains;
        default: return AcLineStatus::Unknown;
    }
}

}  // namespace ksr
