// What an open sensor tells of itself, and its power management. Any thread.
#pragma once

#include "client/sensor.h"
#include "ksr/sensor.h"

namespace ksr {

// Fills the record field by field, up to the first query that fails.
PalStatus ksrSensorGetDeviceInfo(const KsrSensor& sensor, KsrDeviceInfo& info);
Result<KsrSensorUid> ksrSensorGetUID(const KsrSensor& sensor);

// These three are KSR_STATUS_SENSOR_NOT_READY while the device is away or being initialised.
Result<ScsPowerPolicies> ksrSensorGetPowerPolicies(const KsrSensor& sensor);
PalStatus ksrSensorSetPowerPolicies(const KsrSensor& sensor, ScsPowerPolicies policies);
PalStatus ksrSensorSetPowerState(const KsrSensor& sensor, uint32_t state);

// PAL_STATUS_NOT_SUPPORTED for a sensor that is not on USB.
PalStatus ksrSensorEnableSelectiveSuspend(const KsrSensor& sensor, Millis idleTime);
PalStatus ksrSensorDisableSelectiveSuspend(const KsrSensor& sensor);

// After a resume: keeps the sensor awake, and has its device initialised again unless its secure channel still answers.
PalStatus ksrSensorCheckResume(const KsrSensor& sensor);

}  // namespace ksr
