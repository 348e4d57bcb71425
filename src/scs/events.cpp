#include "scs/events.h"

#include "pal/text.h"
#include "scs/sensor.h"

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

// To those who are registered now: one that is added along the way learns the same from its replay.
void dispatch(const std::vector<ScsClientPtr>& clients, const ScsEventRecord& event) {
    std::vector<std::shared_ptr<ScsClientCallback>> callbacks;
    for (const ScsClientPtr& client : clients) {
        if (!client->closing) std::ranges::copy(client->callbacks.get(), std::back_inserter(callbacks));
    }
    for (const auto& callback : callbacks) {
        const bool replaying = callback->backlog.with([&](std::optional<Events>& backlog) {
            if (backlog) backlog->push_back(event);
            return backlog.has_value();
        });
        if (!replaying) deliver(*callback, event);
    }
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

void scsEventDispatch(ScsClient& client, const ScsEventRecord& event) { dispatch({client.shared_from_this()}, event); }

void scsEventBroadcast(ScsSubsystem& subsystem, const ScsEventRecord& event) { dispatch(subsystem.clients, event); }

void scsSensorAddListener(ScsSensor& sensor, ScsSensorListener listener) {
    sensor.listeners.with([&](auto& all) { all.push_back(listener); });
}

void scsSensorRemoveListener(ScsSensor& sensor, ScsSensorListener listener) {
    sensor.listeners.with([&](auto& all) { std::erase(all, listener); });
}

void scsEventDispatch(ScsSensor& sensor, const ScsEventRecord& event) {
    for (const ScsSensorListener& listener : sensor.listeners.get()) listener.callback(sensor, listener.context, event);
}

}  // namespace ksr
