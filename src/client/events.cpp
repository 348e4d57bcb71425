#include "client/events.h"

namespace ksr {
namespace {

void ksrClientEventRelay(const KsrClient& client, KsrCallbackNode& node, ScsEventRecord record) {
    const auto id = static_cast<uint32_t>(record.id);
    const KsrHandle handle = client.handle();
    if (handle == 0 || !client.listeners.mask.passes(id)) return palTrace(PAL_TRACE_LEVEL_VERBOSE);
    node.call(handle, {id, record.status, static_cast<uint32_t>(record.data.size()), record.data.data()});
}

}  // namespace

PalStatus ksrClientEventsAddCallback(const ClientPtr& client, KsrEventCallback callback, void* context) {
    // Listed first, so that a callback can remove itself while it hears of the sensors that are there.
    const auto node = std::make_shared<KsrCallbackNode>(callback, context);
    if (!client->listeners.nodes.add(node)) return palFail(KSR_STATUS_CLIENT_CLOSING);

    const Result<ScsCallbackId> registration = scsClientAddEventCallback(
        *client->scsClient, [weak = std::weak_ptr(client), node](const ScsEventRecord& record) {
            if (const ClientPtr alive = weak.lock()) ksrClientEventRelay(*alive, *node, record);
        });
    if (!registration.ok()) {
        client->listeners.nodes.remove(*node);
        node->silence();
        return palFail(registration.status());
    }
    node->registration = *registration;
    if (node->silenced()) scsClientRemoveEventCallback(*client->scsClient, *registration);
    return PAL_STATUS_SUCCESS;
}

void ksrClientEventsRemoveCallback(KsrClient& client, KsrEventCallback callback, void* context) {
    for (const auto& node : client.listeners.remove(callback, context)) {
        scsClientRemoveEventCallback(*client.scsClient, node->registration);
    }
}

PalStatus ksrSensorEventsAddCallback(KsrSensor& sensor, KsrEventCallback callback, void* context) {
    const bool added = sensor.listeners.nodes.add(std::make_shared<KsrCallbackNode>(callback, context));
    return added ? PAL_STATUS_SUCCESS : palFail(KSR_STATUS_CLOSING);
}

void ksrSensorEventsRemoveCallback(KsrSensor& sensor, KsrEventCallback callback, void* context) {
    sensor.listeners.remove(callback, context);
}

void ksrEventDispatch(const KsrSensor& sensor, const KsrEvent& event) {
    const KsrHandle handle = sensor.handle();
    if (handle == 0 || !sensor.listeners.mask.passes(event.id)) return palTrace(PAL_TRACE_LEVEL_VERBOSE);
    for (const auto& node : sensor.listeners.nodes.snapshot()) node->call(handle, event);
}

KsrEvent ksrEventWithHandle(uint32_t id, PalStatus status, KsrHandle handle) {
    return {id, status, sizeof handle, reinterpret_cast<void*>(uintptr_t{handle})};
}

ByteView ksrEventBytes(const KsrEvent& event) {
    return event.id == KSR_EVENT_IMAGE_READY ? ByteView() : viewOf(event.data, event.dataSize);
}

}  // namespace ksr
