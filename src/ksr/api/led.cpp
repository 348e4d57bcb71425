#include "ksr/led.h"

#include "ksr/api/exported_sensor.h"
#include "scs/led/led.h"

using namespace ksr;

namespace {

// A function with a record refuses a null one before it looks at the sensor.
template <class Record, class Body>
PalStatus exportedWithRecord(KsrHandle handle, Record* record, Body&& body,
                             std::source_location where = std::source_location::current()) {
    if (!record) return palFail(PAL_STATUS_NULL_ARGUMENT, where);
    return exportedOnSensor(handle, [&](KsrSensor& sensor) { return body(*sensor.scs, *record); }, where);
}

}  // namespace

PalStatus ksrSensorLEDConfig(KsrHandle handle, uint32_t event, const KsrLedPattern* pattern) {
    return exportedWithRecord(handle, pattern,
                              [&](ScsSensor& sensor, auto& in) { return scsLedEventConfig(sensor, event, in); });
}

PalStatus ksrSensorLEDGetConfig(KsrHandle handle, uint32_t event, KsrLedPattern* pattern) {
    return exportedWithRecord(handle, pattern,
                              [&](ScsSensor& sensor, auto& out) { return scsLedEventGetConfig(sensor, event, out); });
}

PalStatus ksrSensorLEDSetEvent(KsrHandle handle, uint32_t event) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) { return scsLedSetEvent(*sensor.scs, event); });
}

PalStatus ksrSensorLEDReadyForSwipe(KsrHandle sensor) { return ksrSensorLEDSetEvent(sensor, KSR_LED_READY_FOR_SWIPE); }

PalStatus ksrSensorLEDEnrollmentSwipeAccepted(KsrHandle sensor) {
    return ksrSensorLEDSetEvent(sensor, KSR_LED_ENROLLMENT_SWIPE_ACCEPTED);
}

PalStatus ksrSensorLEDEnrollmentSwipeRejected(KsrHandle sensor) {
    return ksrSensorLEDSetEvent(sensor, KSR_LED_ENROLLMENT_SWIPE_REJECTED);
}

PalStatus ksrSensorLEDSwipeAccepted(KsrHandle sensor) { return ksrSensorLEDSetEvent(sensor, KSR_LED_SWIPE_ACCEPTED); }

PalStatus ksrSensorLEDSwipeRejected(KsrHandle sensor) { return ksrSensorLEDSetEvent(sensor, KSR_LED_SWIPE_REJECTED); }

PalStatus ksrSensorLEDIdle(KsrHandle sensor) { return ksrSensorLEDSetEvent(sensor, KSR_LED_IDLE); }

PalStatus ksrSensorLEDGetIndicatorStatus(KsrHandle sensor, uint32_t* on) {
    return exportedWithRecord(sensor, on, scsLedGetIndicatorStatus);
}

PalStatus ksrSensorLEDSetIndicatorStatus(KsrHandle handle, uint32_t on) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (on == 0) return scsLedSetEvent(*sensor.scs, KSR_LED_IDLE);
        PAL_TRY(scsLedRestoreIndicatorPattern(*sensor.scs));
        return scsLedSetEvent(*sensor.scs, KSR_LED_INDICATOR);
    });
}

PalStatus ksrSensorLEDGetIndicatorOverride(KsrHandle sensor, KsrLedOverride* record) {
    return exportedWithRecord(sensor, record, scsLedGetIndicatorOverride);
}

PalStatus ksrSensorLEDSetIndicatorOverride(KsrHandle handle, const KsrLedOverride* record) {
    return exportedWithRecord(handle, record, [](ScsSensor& sensor, const KsrLedOverride& in) {
        PAL_TRY(scsLedSetIndicatorOverride(sensor, in));
        return scsLedSetEvent(sensor, KSR_LED_INDICATOR);
    });
}

PalStatus ksrSensorLEDGetIndicatorBrightness(KsrHandle sensor, uint32_t* percent) {
    return exportedWithRecord(sensor, percent, scsLedGetIndicatorBrightness);
}

PalStatus ksrSensorLEDSetIndicatorBrightness(KsrHandle handle, uint32_t percent) {
    return exportedOnSensor(handle,
                            [&](KsrSensor& sensor) { return scsLedSetIndicatorBrightness(*sensor.scs, percent); });
}
