#include "scs/sensor_settings.h"

#include "pal/device/device_path.h"
#include "pal/settings.h"

namespace ksr {
namespace {

template <class T>
using Setting = std::atomic<T> ScsDeviceSettings::*;

template <class T>
Result<T> get(const ScsSensor& sensor, Setting<T> setting) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) { return (device.settings.*setting).load(); });
}

template <class T>
PalStatus set(const ScsSensor& sensor, Setting<T> setting, T value) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) { device.settings.*setting = value; });
}

// Gives the value that was there.
template <class T>
Result<T> replace(const ScsSensor& sensor, Setting<T> setting, T value) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) { return (device.settings.*setting).exchange(value); });
}

ScsWakeThreshold& thresholdInUse(SensorDevice& device) {
    return device.settings.alternateWoe ? device.settings.wovar : device.settings.woe;
}

// No idle time turns selective suspend off. The outcome is left in the device's key, for the driver to find.
PalStatus setSelectiveSuspend(ScsSensor& sensor, std::optional<Millis> idleTime) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
        if (idleTime == 0u) idleTime = device.settings.selectiveSuspendTimeout;
        PAL_TRY(idleTime ? palSensorEnableSelectiveSuspend(*transport, *idleTime)
                         : palSensorDisableSelectiveSuspend(*transport));
        if (const Result<std::string> key = palSensorGetRegistryPath(device.path); key.ok()) {
            palTolerate(palRegWriteDword(*key, "SelectiveSuspendActive", idleTime ? 1 : 0));
        }
        return PAL_STATUS_SUCCESS;
    });
}

}  // namespace

Result<ScsDeviceDefaults> scsSensorGetDeviceDefaults(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) {
        const ScsDeviceSettings& keys = device.settings;
        return ScsDeviceDefaults{keys.flexId, keys.soClock, keys.swipeSpeed, keys.bitDepth};
    });
}

bool scsSensorUsesInterruptEndpoint(const ScsSensor& sensor) {
    return get(sensor, &ScsDeviceSettings::useInterruptEndpoint).valueOr(false);
}

bool scsSensorSetUseInterruptEndpoint(const ScsSensor& sensor, bool use) {
    return replace(sensor, &ScsDeviceSettings::useInterruptEndpoint, use).valueOr(false);
}

Result<Millis> scsSensorGetDriverTimeout(ScsSensor& sensor) {
    PAL_TRY(scsSensorCheck(sensor));
    return kDriverCommandTimeout;
}

bool scsSensorUsesSelectiveSuspend(const ScsSensor& sensor) {
    return get(sensor, &ScsDeviceSettings::useSelectiveSuspend).valueOr(false);
}

PalStatus scsSensorEnableSelectiveSuspend(ScsSensor& sensor, Millis idleTime) {
    return setSelectiveSuspend(sensor, idleTime);
}

PalStatus scsSensorDisableSelectiveSuspend(ScsSensor& sensor) { return setSelectiveSuspend(sensor, std::nullopt); }

Result<Millis> scsSensorGetSelectiveSuspendTimeout(const ScsSensor& sensor) {
    return get(sensor, &ScsDeviceSettings::selectiveSuspendTimeout);
}

PalStatus scsSensorSetSelectiveSuspendTimeout(const ScsSensor& sensor, Millis idleTime) {
    return set(sensor, &ScsDeviceSettings::selectiveSuspendTimeout, idleTime);
}

Result<ScsPowerPolicies> scsSensorGetPowerPolicies(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.settings.powerPolicies.get(); });
}

PalStatus scsSensorSetPowerPolicies(const ScsSensor& sensor, ScsPowerPolicies policies) {
    if (policies.ac > 1 || policies.dc > 1) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return scsQuickAccess(sensor, [&](SensorDevice& device) { device.settings.powerPolicies.set(policies); });
}

Result<bool> scsSensorGetPowerPolicyEnable(const ScsSensor& sensor) {
    return get(sensor, &ScsDeviceSettings::powerPolicyEnable);
}

PalStatus scsSensorSetPowerPolicyEnable(const ScsSensor& sensor, bool enable) {
    return set(sensor, &ScsDeviceSettings::powerPolicyEnable, enable);
}

Result<Millis> scsSensorGetPowerPolicyStateTimeout(const ScsSensor& sensor) {
    return get(sensor, &ScsDeviceSettings::powerPolicyStateTimeout);
}

PalStatus scsSensorSetPowerPolicyStateTimeout(const ScsSensor& sensor, Millis timeout) {
    return set(sensor, &ScsDeviceSettings::powerPolicyStateTimeout, timeout);
}

PalStatus scsSensorSetPowerState(const ScsSensor& sensor, ScsPowerState state) {
    return set(sensor, &ScsDeviceSettings::requestedPowerState, state);
}

Result<ScsPowerState> scsSensorGetPowerState(const ScsSensor& sensor) {
    return replace(sensor, &ScsDeviceSettings::requestedPowerState, ScsPowerState::None);
}

Result<bool> scsSensorIsWoeSupported(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.settings.woeType != 0; });
}

bool scsSensorIsWoeType2(const ScsSensor& sensor) { return get(sensor, &ScsDeviceSettings::woeType).valueOr(0) == 2; }

bool scsSensorIsAlternateWoe(const ScsSensor& sensor) {
    return get(sensor, &ScsDeviceSettings::alternateWoe).valueOr(false);
}

Result<uint32_t> scsSensorGetWoeThreshold(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return thresholdInUse(device).value.load(); });
}

PalStatus scsSensorSetWoeThreshold(const ScsSensor& sensor, uint32_t threshold) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) { thresholdInUse(device).value = threshold; });
}

Result<uint32_t> scsSensorGetWoeThresholdOffset(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return thresholdInUse(device).offset.load(); });
}

PalStatus scsSensorSetWoeThresholdOffset(const ScsSensor& sensor, uint32_t offset) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) { thresholdInUse(device).offset = offset; });
}

Result<uint32_t> scsSensorResetWoeThreshold(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) {
        return device.settings.woe.value = device.settings.defaultWoeThreshold.load();
    });
}

Result<uint32_t> scsSensorGetFingerDetectOffset(const ScsSensor& sensor) {
    return get(sensor, &ScsDeviceSettings::fingerDetectOffset);
}

PalStatus scsSensorSetFingerDetectOffset(const ScsSensor& sensor, uint32_t offset) {
    return set(sensor, &ScsDeviceSettings::fingerDetectOffset, offset);
}

Result<uint32_t> scsSensorGetBaselineVariance(const ScsSensor& sensor) {
    return get(sensor, &ScsDeviceSettings::baselineVariance);
}

PalStatus scsSensorSetBaselineVariance(const ScsSensor& sensor, uint32_t variance) {
    return set(sensor, &ScsDeviceSettings::baselineVariance, variance);
}

PalStatus scsSensorSetCalibrationMode(const ScsSensor& sensor, uint32_t mode) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) { device.calibration.mode = mode; });
}

PalStatus scsSensorRequestShortCalibration(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { device.calibration.shortRunRequested = true; });
}

uint32_t scsSensorGetCalibrationOutcome(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.calibration.outcome.load(); }).valueOr(0);
}

PalStatus scsSensorSetAlertSuppression(const ScsSensor& sensor, bool suppress) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) { device.security.alertSuppression = suppress; });
}

PalStatus scsSensorDisableResetRecovery(const ScsSensor& sensor, bool disable) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) { device.settings.resetRecovery.disable(disable); });
}

PalStatus scsSensorSetReinitReason(ScsSensor& sensor, ScsReinitReason reason) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        scsDeviceSetReinitReason(device, reason);
        return PAL_STATUS_SUCCESS;
    });
}

ScsReinitReason scsSensorGetReinitReason(const ScsSensor& sensor) {
    return get(sensor, &ScsDeviceSettings::reinitReason).valueOr(ScsReinitReason::None);
}

Millis scsSensorGetLastActivityTick(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.lastActivityTick.load(); }).valueOr(0);
}

PalStatus scsSensorSetLastActivityTick(const ScsSensor& sensor, Millis tick) {
    return scsQuickAccess(sensor, [&](SensorDevice& device) { device.lastActivityTick = tick; });
}

bool scsSensorIsLocked(const ScsSensor& sensor) {
    return scsQuickAccess(sensor, [](SensorDevice& device) { return device.capture.locked.load(); }).valueOr(false);
}

PalStatus scsSensorCheckLink(ScsSensor& sensor) {
    constexpr Millis kSettleTime = 4000;
    const PalStatus status = scsOnDevice(sensor, [](SensorDevice& device) {
        PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
        return palSensorCheckDevice(*transport);
    });
    palSleep(kSettleTime);
    return status;
}

}  // namespace ksr
