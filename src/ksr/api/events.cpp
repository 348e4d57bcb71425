#include "ksr/events.h"

#include "client/events.h"
#include "core/caller_buffer.h"
#include "ksr/api/exported_sensor.h"
#include "pal/text.h"

using namespace ksr;

namespace {

// At least `room` units, of which those after the text are zeros.
template <class Char>
Char* terminatedCopy(std::basic_string<Char> text, size_t room) {
    text.resize(std::max(text.size(), room) + 1);
    return reinterpret_cast<Char*>(copyForCaller(viewOf(text.data(), text.size() * sizeof(Char))).data);
}

}  // namespace

PalStatus ksrClientEventsAddCallback(KsrHandle handle, KsrEventCallback callback, void* context) {
    return exported([&] {
        PAL_TRY_ASSIGN(const ClientPtr client, ksrUsableClient(handle));
        if (!callback) return palFail(PAL_STATUS_NULL_ARGUMENT);
        return ksrClientEventsAddCallback(client, callback, context);
    });
}

PalStatus ksrClientEventsRemoveCallback(KsrHandle handle, KsrEventCallback callback, void* context) {
    return exported([&] {
        PAL_TRY_ASSIGN(const ClientPtr client, ksrUsableClient(handle));
        if (!callback) return palFail(PAL_STATUS_NULL_ARGUMENT);
        ksrClientEventsRemoveCallback(*client, callback, context);
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrSensorEventsAddCallback(KsrHandle handle, KsrEventCallback callback, void* context) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!callback) return palFail(PAL_STATUS_NULL_ARGUMENT);
        return ksrSensorEventsAddCallback(sensor, callback, context);
    });
}

PalStatus ksrSensorEventsRemoveCallback(KsrHandle handle, KsrEventCallback callback, void* context) {
    return exported([&] {
        if (!callback) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(const SensorPtr sensor, ksrUsableSensor(handle));
        ksrSensorEventsRemoveCallback(*sensor, callback, context);
        return PAL_STATUS_SUCCESS;
    });
}

uint32_t ksrEventGetId(const KsrEvent* event) { return exportedField(event, &KsrEvent::id); }

uint32_t ksrEventGetStatus(const KsrEvent* event) { return exportedField(event, &KsrEvent::status); }

uint32_t ksrEventGetDataSize(const KsrEvent* event) { return exportedField(event, &KsrEvent::dataSize); }

void* ksrEventGetData(const KsrEvent* event) {
    return exportedValue<void*>(nullptr, [&] { return event ? event->data : nullptr; });
}

char* ksrEventGetDataStringA(const KsrEvent* event) {
    return exportedValue<char*>(nullptr, [&]() -> char* {
        const ByteView data = event ? ksrEventBytes(*event) : ByteView();
        return data.empty() ? nullptr : terminatedCopy(std::string(textOf(data)), data.size());
    });
}

KsrWideChar* ksrEventGetDataStringW(const KsrEvent* event) {
    return exportedValue<KsrWideChar*>(nullptr, [&]() -> KsrWideChar* {
        const ByteView data = event ? ksrEventBytes(*event) : ByteView();
        const Result<WideString> text = palStrToWide(palStrInField(data));
        return data.empty() || !text.ok() ? nullptr : terminatedCopy(*text, data.size());
    });
}

PalStatus ksrEventFreeDataString(void* text) {
    return exported([&] { freeCallerBuffer(text); });
}
