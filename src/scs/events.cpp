#include "scs/events.h"

#include "pal/text.h"
#include "scs/client.h"
#include "scs/device/sensor_device.h"

namespace ksr {

using Events = std::vector<ScsEventRecord>;

struct ScsClientCallback {
    ScsCallbackId id = 0;
    ScsEventCallback call;
    std::atomic<bool> removed = false;
    // While the registering thread replays, new events line up behind what it has still to deliver.
    Locked<std::optional<Events>> backlog;
};

namespace {

Events presentDevices(const ScsSubsystem& subsystem) {
    Events events;
    for (const SensorDevicePtr& device : subsystem.devices.in({ScsDeviceList::Attached})) {
        if (device->init.returnMarker != ScsReturnMarker::Back) continue;
        events.push_back(scsDeviceEvent(ScsEventId::Attached, device->path));
    }
    for (const SensorDevicePtr& device : subsystem.devices.in({ScsDeviceList::Active})) {
        events.push_back(scsDeviceEvent(ScsEventId::Attached, device->path));
        if (!subsystem.pnpSuspended) events.push_back(scsDeviceEvent(ScsEventId::Ready, device->path));
    }
    return events;
}

// Taking nothing ends the replay.
std::optional<Events> takeBacklog(std::optional<Events>& backlog) {
    if (backlog->empty()) return backlog = std::nullopt;
    return std::exchange(*backlog, {});
}

void deliver(ScsClientCallback& callback, const ScsEventRecord& event) {
    if (!callback.removed) palGuarded([&] { callback.call(event); });
}

}  // namespace

ScsEventRecord scsDeviceEvent(ScsEventId id, std::string_view devicePath, PalStatus status) {
    return {id, status, ByteWriter().text(devicePath).u8(0).take()};
}

ScsEventRecord scsAllReadyEvent(uint32_t sensorCount) {
    return {ScsEventId::AllReady, PAL_STATUS_SUCCESS, ByteWriter().u32(sensorCount).take()};
}

std::string scsEventGetPath(const ScsEventRecord& event) {
    return event.id == ScsEventId::AllReady ? std::string() : std::string(palStrInField(event.data));
}

Result<ScsCallbackId> scsClientAddEventCallback(ScsClient& client, ScsEventCallback call) {
    if (!call) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const auto callback = std::make_shared<ScsClientCallback>();
    callback->id = ++client.lastCallbackId;
    callback->call = std::move(call);

    PAL_TRY(scsRun(client.subsystem, [&] {
        callback->backlog.set(presentDevices(client.subsystem));
        client.callbacks.with([&](auto& all) { all.push_back(callback); });
        return PAL_STATUS_SUCCESS;
    }));
    while (const std::optional<Events> events = callback->backlog.with(takeBacklog)) {
        for (const ScsEventRecord& event : *events) deliver(*callback, event);
    }
    return callback->id;
}

void scsClientRemoveEventCallback(ScsClient& client, ScsCallbackId id) {
    for (const auto& callback : client.callbacks.get()) {
        if (callback->id != id) continue;
        callback->removed = true;
        client.callbacks.with([&](auto& all) { std::erase(all, callback); });
    }
}

void scsEventDispatch(ScsClient& client, const ScsEventRecord& event) {
    if (client.closing) return;
    for (const auto& callback : client.callbacks.get()) {
        const bool replaying = callback->backlog.with([&](std::optional<Events>& backlog) {
            if (backlog) backlog->push_back(event);
            return backlog.has_value();
        });
        if (!replaying) deliver(*callback, event);
    }
}

void scsEventBroadcast(ScsSubsystem& subsystem, const ScsEventRecord& event) {
    for (const ScsClientPtr& client : std::vector(subsystem.clients)) scsEventDispatch(*client, event);
}

}  // namespace ksr
