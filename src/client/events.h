// Delivering events to the callbacks of clients and sensors. Any thread may register and remove.
#pragma once

#include "client/sensor.h"

namespace ksr {

// The callback first hears of the sensors that are already there, on the calling thread.
PalStatus ksrClientEventsAddCallback(const ClientPtr& client, KsrEventCallback callback, void* context);
PalStatus ksrSensorEventsAddCallback(KsrSensor& sensor, KsrEventCallback callback, void* context);

// When these return the callback is not running on another thread, and its context may go.
void ksrClientEventsRemoveCallback(KsrClient& client, KsrEventCallback callback, void* context);
void ksrSensorEventsRemoveCallback(KsrSensor& sensor, KsrEventCallback callback, void* context);

inline PalStatus ksrClientEventsSetMask(KsrClient& client, uint32_t id, bool enable) {
    return client.listeners.mask.set(id, enable);
}
inline PalStatus ksrSensorEventsSetMask(KsrSensor& sensor, uint32_t id, bool enable) {
    return sensor.listeners.mask.set(id, enable);
}

// Calls the sensor's callbacks, if its mask lets the event through. On the pumping thread.
void ksrEventDispatch(const KsrSensor& sensor, const KsrEvent& event);

// An event that carries a handle in place of a pointer.
KsrEvent ksrEventWithHandle(uint32_t id, PalStatus status, KsrHandle handle);
// The bytes that an event points to; empty when it has none, or carries a handle.
ByteView ksrEventBytes(const KsrEvent& event);

}  // namespace ksr
