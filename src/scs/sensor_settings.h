// The settings and state words that govern how a sensor is driven (scs/device/settings.h). Any thread; those that
// return a bare value give false or 0 for a handle without a device.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Loading the settings takes two steps, because the keys choose the configuration set and the rest depends on patches.
void scsDeviceLoadConfigKeys(SensorDevice& device);

// Which wake-on-event patches the device's patch set holds.
struct ScsWakePatches {
    bool selectiveSuspend = false;  // type 0x2080
    bool alternateWoe = false;      // type 0x20080
};
// PAL_STATUS_NULL_ARGUMENT when the device's FlexId has no parameter record.
PalStatus scsDeviceLoadWakeSettings(SensorDevice& device, ScsWakePatches patches);

// The keys that choose a configuration set, and stand in for its parameters when there is none.
struct ScsDeviceDefaults {
    uint32_t flexId;
    uint32_t soClock;
    uint32_t swipeSpeed;
    uint32_t bitDepth;
};
Result<ScsDeviceDefaults> scsSensorGetDeviceDefaults(const ScsSensor& sensor);

bool scsSensorUsesInterruptEndpoint(const ScsSensor& sensor);
bool scsSensorSetUseInterruptEndpoint(const ScsSensor& sensor, bool use);  // gives the previous value
Result<Millis> scsSensorGetDriverTimeout(ScsSensor& sensor);

bool scsSensorUsesSelectiveSuspend(const ScsSensor& sensor);
// An idle time of 0 stands for the device's own.
PalStatus scsSensorEnableSelectiveSuspend(ScsSensor& sensor, Millis idleTime);
PalStatus scsSensorDisableSelectiveSuspend(ScsSensor& sensor);
Result<Millis> scsSensorGetSelectiveSuspendTimeout(const ScsSensor& sensor);
PalStatus scsSensorSetSelectiveSuspendTimeout(const ScsSensor& sensor, Millis idleTime);

Result<ScsPowerPolicies> scsSensorGetPowerPolicies(const ScsSensor& sensor);
PalStatus scsSensorSetPowerPolicies(const ScsSensor& sensor, ScsPowerPolicies policies);
Result<bool> scsSensorGetPowerPolicyEnable(const ScsSensor& sensor);
PalStatus scsSensorSetPowerPolicyEnable(const ScsSensor& sensor, bool enable);
Result<Millis> scsSensorGetPowerPolicyStateTimeout(const ScsSensor& sensor);
PalStatus scsSensorSetPowerPolicyStateTimeout(const ScsSensor& sensor, Millis timeout);
// Leaves a request for the capture that runs; getting it takes it.
PalStatus scsSensorSetPowerState(const ScsSensor& sensor, ScsPowerState state);
Result<ScsPowerState> scsSensorGetPowerState(const ScsSensor& sensor);

// Wake on event. The threshold and its offset are those of the kind in use: wake-on-variance when it is "alternate".
Result<bool> scsSensorIsWoeSupported(const ScsSensor& sensor);
bool scsSensorIsWoeType2(const ScsSensor& sensor);
bool scsSensorIsAlternateWoe(const ScsSensor& sensor);
Result<uint32_t> scsSensorGetWoeThreshold(const ScsSensor& sensor);
PalStatus scsSensorSetWoeThreshold(const ScsSensor& sensor, uint32_t threshold);
Result<uint32_t> scsSensorGetWoeThresholdOffset(const ScsSensor& sensor);
PalStatus scsSensorSetWoeThresholdOffset(const ScsSensor& sensor, uint32_t offset);
// Puts the plain kind's threshold back to its default, whichever kind is in use, and gives it.
Result<uint32_t> scsSensorResetWoeThreshold(const ScsSensor& sensor);
Result<uint32_t> scsSensorGetFingerDetectOffset(const ScsSensor& sensor);
PalStatus scsSensorSetFingerDetectOffset(const ScsSensor& sensor, uint32_t offset);

Result<uint32_t> scsSensorGetBaselineVariance(const ScsSensor& sensor);
PalStatus scsSensorSetBaselineVariance(const ScsSensor& sensor, uint32_t variance);
PalStatus scsSensorSetCalibrationMode(const ScsSensor& sensor, uint32_t mode);
PalStatus scsSensorRequestShortCalibration(const ScsSensor& sensor);
uint32_t scsSensorGetCalibrationOutcome(const ScsSensor& sensor);

// While it is on, a bad record drops the secure channel's session without an alert.
PalStatus scsSensorSetAlertSuppression(const ScsSensor& sensor, bool suppress);
PalStatus scsSensorDisableResetRecovery(const ScsSensor& sensor, bool disable);
// Any reason but None also readies the secure channel for a new handshake.
PalStatus scsSensorSetReinitReason(ScsSensor& sensor, ScsReinitReason reason);
ScsReinitReason scsSensorGetReinitReason(const ScsSensor& sensor);

// The clock's reading when the last command was sent.
Millis scsSensorGetLastActivityTick(const ScsSensor& sensor);
PalStatus scsSensorSetLastActivityTick(const ScsSensor& sensor, Millis tick);
// Whether a capture holds the sensor.
bool scsSensorIsLocked(const ScsSensor& sensor);
// Whether the transport still has its device; then lets four seconds pass.
PalStatus scsSensorCheckLink(ScsSensor& sensor);

}  // namespace ksr
