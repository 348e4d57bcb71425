#include "scs/hotplug.h"

#include "pal/text.h"
#include "scs/config/device_init.h"

namespace ksr {
namespace {

using enum ScsDeviceList;

constexpr Millis kRemovedKeepTime = 2000;
constexpr Millis kRetryPeriod = 5000;
constexpr uint32_t kMostRetries = 6;
constexpr Millis kHousekeepingPeriod = 500;

enum class Loss {
    Removal,
    Malfunction,
    DelayedMalfunction,
    Suspend,  // the clients are not told, since the device will be back
};

// The retries go on counting across the losses of a device that never gets ready again: each restart of one that stays
// silent ends in another loss. Its count starts afresh once it is ready.
void park(SensorDevice& device, ScsDeviceList list, Millis duration) {
    device.housekeeping = Deadline(duration);
    device.subsystem.devices.move(device, list);
}

// An arrival is matched by the start of its path, but a loss by the start of the device's.
SensorDevicePtr findLost(ScsSubsystem& subsystem, std::string_view path, std::initializer_list<ScsDeviceList> lists) {
    for (const SensorDevicePtr& device : subsystem.devices.in(lists)) {
        if (palStrIStartsWith(device->path, path)) return device;
    }
    return nullptr;
}

// Gives up what was kept of a device across a suspend.
void forget(ScsSubsystem& subsystem, std::string_view path) {
    if (const SensorDevicePtr kept = findLost(subsystem, path, {Suspended})) scsDeviceRetire(*kept);
    palPnpDeviceRemove(*subsystem.monitor, path);
}

void announceDetached(ScsSubsystem& subsystem, std::string_view path) {
    scsEventBroadcast(subsystem, scsDeviceEvent(ScsEventId::Detached, path));
}

uint32_t takeRetries(ScsSubsystem& subsystem, std::string_view path) {
    const auto found = subsystem.restarted.find(palStrToLower(path));
    if (found == subsystem.restarted.end()) return 0;
    const ScsSubsystem::Restarted restarted = found->second;
    subsystem.restarted.erase(found);
    return restarted.until.passed() ? 0 : restarted.retries;
}

// `known`: the path was remembered before a suspend.
PalStatus attach(ScsSubsystem& subsystem, const std::string& path, bool known) {
    if (subsystem.pnpSuspended) return PAL_STATUS_SUCCESS;
    if (subsystem.devices.find(path, {Attached, Active})) return palFail(PAL_STATUS_FAILED);

    SensorDevicePtr device = subsystem.devices.find(path, {Removed, Retry});
    if (!device && known) device = subsystem.devices.find(path, {Suspended});
    if (!device) {
        forget(subsystem, path);
        PAL_TRY_ASSIGN(device, scsDeviceCreate(subsystem, path));
        device->retryCount = takeRetries(subsystem, device->path);
    } else if (const PalStatus opened = scsDeviceOpen(*device, path); opened != PAL_STATUS_SUCCESS) {
        if (known) {
            scsDeviceRetire(*device);
            forget(subsystem, path);
            announceDetached(subsystem, path);
        } else {
            park(*device, Retry, kRetryPeriod);
        }
        return opened;
    }

    if (device->list == Suspended) device->init.announced = true;
    if (known) {
        scsDeviceSetReinitReason(*device, ScsReinitReason::Reattached);
        device->capture.freshAttach = device->init.initializedOnce && device->settings.resetRecovery.effective;
    }
    subsystem.devices.move(*device, Attached);
    forget(subsystem, path);
    return PAL_STATUS_SUCCESS;
}

void unbindSensors(SensorDevice& device) {
    std::vector<ScsSensorPtr> unbound;
    for (const ScsClientPtr& client : device.subsystem.clients) {
        for (const ScsSensorPtr& sensor : client->sensors) {
            if (sensor->device.get().get() != &device) continue;
            sensor->device.set(nullptr);
            unbound.push_back(sensor);
        }
    }
    for (const ScsSensorRemovedCallback& callback : device.subsystem.sensorRemovedCallbacks.get()) {
        for (const ScsSensorPtr& sensor : unbound) callback(*sensor);
    }
}

// Restarting a failed device makes it leave and come back. What was learned of it is worth keeping for that moment.
void detachFailed(SensorDevice& device, Loss loss) {
    const ScsDeviceSettings& settings = device.settings;
    unbindSensors(device);
    if (loss != Loss::Suspend && settings.esdRecovery.effective && settings.resetRecovery.effective &&
        device.calibration.done) {
        park(device, Removed, kRemovedKeepTime);
    } else {
        if (device.retryCount != 0) {
            device.subsystem.restarted.insert_or_assign(
                palStrToLower(device.path), ScsSubsystem::Restarted{device.retryCount, Deadline(kRetryPeriod)});
        }
        scsDeviceRetire(device);
    }
}

void detach(SensorDevice& device, Loss loss) {
    ScsSubsystem& subsystem = device.subsystem;
    if (device.list == Retry) return detachFailed(device, loss);

    const bool initializing = device.list == Attached;
    subsystem.devices.move(device, None);
    scsDeviceCancelCompletions(device, PAL_STATUS_SENSOR_NOT_FOUND);
    if (initializing) scsSensorDeviceInitComplete(device);
    if (loss != Loss::Suspend && std::exchange(device.init.announced, false)) announceDetached(subsystem, device.path);
    unbindSensors(device);
    if (device.security.channel) device.security.channel->reset();
    scsDeviceClose(device);

    if (loss == Loss::Malfunction || loss == Loss::DelayedMalfunction) {
        park(device, Retry, loss == Loss::Malfunction ? kRetryPeriod : 2 * kRetryPeriod);
    } else if (!device.settings.resetRecovery.effective) {
        scsDeviceRetire(device);
    } else if (loss == Loss::Suspend) {
        subsystem.devices.move(device, Suspended);
    } else {
        park(device, Removed, kRemovedKeepTime);
    }
}

PalStatus detachAllForSuspend(ScsSubsystem& subsystem) {
    for (const SensorDevicePtr& device : subsystem.devices.in({Active, Retry, Attached}))
        detach(*device, Loss::Suspend);
    return PAL_STATUS_SUCCESS;
}

WorkItemPtr lossItem(ScsSubsystem& subsystem, std::string_view devicePath, Loss loss, bool known = false) {
    const ScsWorkItemId id = loss == Loss::Removal ? ScsWorkItemId::PnpDetached : ScsWorkItemId::PnpMalfunction;
    return makeWorkItem(id, [&subsystem, path = std::string(devicePath), loss, known] {
        if (subsystem.pnpSuspended) return;
        if (known) {
            announceDetached(subsystem, path);
            return forget(subsystem, path);
        }
        const SensorDevicePtr device = loss == Loss::Removal ? findLost(subsystem, path, {Active, Retry, Attached})
                                                             : findLost(subsystem, path, {Active, Attached});
        if (device) detach(*device, loss);
    });
}

void queueArrival(ScsSubsystem& subsystem, const std::string& path, bool known) {
    scsPost(subsystem, ScsWorkItemId::PnpAttached,
            [&subsystem, path, known] { palTolerate(attach(subsystem, path, known)); });
}

// A removal goes ahead of the work that waits, which could only fail, but never ahead of an arrival.
void queueRemoval(ScsSubsystem& subsystem, const std::string& path, bool known) {
    const auto isArrival = [](const WorkItem& item) { return item.is(ScsWorkItemId::PnpAttached); };
    const auto isRemoval = [](const WorkItem& item) { return item.is(ScsWorkItemId::PnpDetached); };
    WorkItemPtr removal = lossItem(subsystem, path, Loss::Removal, known);
    if (subsystem.queue.find(isArrival)) {
        palWorkItemQueue(subsystem.queue, std::move(removal));
    } else {
        palWorkItemQueueDetached(subsystem.queue, std::move(removal), isRemoval);
    }
}

// On whichever thread the monitor calls, so it only queues.
void scsServicePnpNotify(ScsSubsystem& subsystem, const PnpEvent& event) {
    if (subsystem.pnpSuspended) return;
    switch (event.kind) {
        case PnpEventKind::Arrival: return queueArrival(subsystem, event.devicePath, event.known);
        case PnpEventKind::Removal: return queueRemoval(subsystem, event.devicePath, event.known);
        case PnpEventKind::NoSensor:
            return palTolerate(scsPost(subsystem, ScsWorkItemId::Noop,
                                       [&subsystem] { scsEventBroadcast(subsystem, scsAllReadyEvent(0)); }));
        case PnpEventKind::QueryRemove:
            return palTolerate(
                palWorkItemQueueAtFront(subsystem.queue, lossItem(subsystem, event.devicePath, Loss::Removal)));
        case PnpEventKind::DeviceLost: return scsServiceReportMalfunction(subsystem, event.devicePath);
    }
}

void scsServiceRetryDevice(SensorDevice& device) {
    if (device.retryCount == kMostRetries) {
        unbindSensors(device);
        // Its clients have heard that it left, and hear now that it will not be back.
        scsEventBroadcast(device.subsystem, scsDeviceEvent(ScsEventId::InitFailed, device.path));
        return scsDeviceRetire(device);
    }
    ++device.retryCount;
    device.housekeeping = Deadline(kRetryPeriod);
    if (palSensorRestartDevice(device.path) == PAL_STATUS_RESTART_FAILED) device.init.initializedOnce = false;
}

PalStatus overrideRecovery(ScsSubsystem& subsystem, ScsRecoverySwitch ScsDeviceSettings::* recovery, bool disable) {
    return scsRun(subsystem, [&] {
        for (const SensorDevicePtr& device : subsystem.devices.in({Active, Attached})) {
            (device->settings.*recovery).disable(disable);
        }
        return PAL_STATUS_SUCCESS;
    });
}

}  // namespace

void scsServiceWatchDevices(ScsSubsystem& subsystem) {
    subsystem.subscription = palPnpSubscribe(
        *subsystem.monitor, [&subsystem](const PnpEvent& event) { scsServicePnpNotify(subsystem, event); });
}

PalStatus scsSensorSimulatePnpAction(ScsSubsystem& subsystem, std::string_view devicePath, uint32_t action) {
    const auto kind = static_cast<PnpEventKind>(action);
    if (kind < PnpEventKind::Arrival || kind > PnpEventKind::DeviceLost) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const std::lock_guard lock(subsystem.monitorMutex);
    if (!subsystem.monitor) return palFail(KSR_STATUS_NO_SYSTEM);
    palPnpNotify(*subsystem.monitor, devicePath, kind);
    return PAL_STATUS_SUCCESS;
}

void scsServiceReportMalfunction(ScsSubsystem& subsystem, std::string_view devicePath, bool delayed) {
    const Loss loss = delayed ? Loss::DelayedMalfunction : Loss::Malfunction;
    palWorkItemQueueAtFront(subsystem.queue, lossItem(subsystem, devicePath, loss));
}

PalStatus scsSensorReportMalfunction(ScsSensor& sensor, bool delayed) {
    const SensorDevicePtr device = sensor.device.get();
    if (!device) return palFail(PAL_STATUS_INVALID_PARAMETER);
    scsServiceReportMalfunction(sensor.subsystem, device->path, delayed);
    return PAL_STATUS_SUCCESS;
}

PalStatus scsSensorReinitialize(ScsSensor& sensor, ScsReinitReason reason) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY(scsDeviceTransport(device));
        if (device.list == Attached) scsSensorDeviceInitComplete(device);
        scsDeviceSetReinitReason(device, reason);
        sensor.subsystem.devices.move(device, Attached);
        sensor.subsystem.queue.wake();
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus scsDeviceRestartByPath(std::string_view devicePath, bool enable) {
    return palSensorEnableDevice(devicePath, enable);
}

void scsSubsystemPrepareForSuspend(ScsSubsystem& subsystem) { subsystem.pnpSuspended = true; }

PalStatus scsSubsystemRememberDevicesForResume(ScsSubsystem& subsystem) {
    return scsRun(subsystem, [&] {
        palPnpDeviceClearMarks(*subsystem.monitor);
        for (const SensorDevicePtr& device : subsystem.devices.in({Active, Attached})) {
            if (device->list == Active || device->init.announced) palPnpDeviceAdd(*subsystem.monitor, device->path, 0);
        }
        return PAL_STATUS_SUCCESS;
    });
}

void scsSubsystemQueuePrepareForSuspend(ScsSubsystem& subsystem, Completion<> completion) {
    scsPost(subsystem, ScsWorkItemId::SystemPrepareForSuspend,
            [&subsystem, completion = std::move(completion)] { completion(detachAllForSuspend(subsystem)); });
}

PalStatus scsSubsystemRunPrepareForSuspend(ScsSubsystem& subsystem) {
    KsrSyncCall call;
    scsSubsystemQueuePrepareForSuspend(subsystem, call.completion());
    return call.wait(kScsTimeout, scsSubsystemPump(subsystem));
}

void scsSubsystemPrepareForResume(ScsSubsystem& subsystem) {
    const std::lock_guard lock(subsystem.monitorMutex);
    if (subsystem.monitor && subsystem.pnpSuspended.exchange(false)) palPnpClearSensorCount(*subsystem.monitor);
}

PalStatus scsSubsystemDisableEsdRecovery(ScsSubsystem& subsystem, bool disable) {
    subsystem.esdRecoveryDisabled = disable;
    return overrideRecovery(subsystem, &ScsDeviceSettings::esdRecovery, disable);
}

PalStatus scsSubsystemDisableResetRecovery(ScsSubsystem& subsystem, bool disable) {
    subsystem.resetRecoveryDisabled = disable;
    return overrideRecovery(subsystem, &ScsDeviceSettings::resetRecovery, disable);
}

void scsServiceProcessEvents(SensorDevice& device) {
    if (!device.queues.event || device.queues.event->state() != TransferState::Done) return;
    ScsSubsystem& subsystem = device.subsystem;
    if (device.init.initializedOnce) {
        if (device.list == Attached) scsSensorDeviceInitComplete(device);
        subsystem.devices.move(device, Attached);
        subsystem.queue.wake();
    } else {
        queueRemoval(subsystem, device.path, false);
        queueArrival(subsystem, device.path, false);
    }
    palTolerate(scsDeviceQueueEventRead(device));
}

Millis scsServiceKeepHouse(ScsSubsystem& subsystem) {
    const std::vector<SensorDevicePtr> parked = subsystem.devices.in({Removed, Retry});
    for (const SensorDevicePtr& device : parked) {
        if (!device->housekeeping.passed()) continue;
        if (device->list == Removed) {
            scsDeviceRetire(*device);
        } else if (!subsystem.pnpSuspended) {
            scsServiceRetryDevice(*device);
        }
    }
    return parked.empty() ? 0 : kHousekeepingPeriod;
}

}  // namespace ksr
