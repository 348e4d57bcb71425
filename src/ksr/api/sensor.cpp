#include "ksr/sensor.h"

#include "client/pre_boot.h"
#include "client/sensor_state.h"
#include "client/suspend.h"
#include "ksr/api/exported_sensor.h"
#include "ksr/api/startup.h"
#include "pal/text.h"
#include "scs/commands/commands.h"
#include "scs/flash/pre_boot.h"
#include "scs/hotplug.h"
#include "scs/sensor_info.h"

using namespace ksr;

namespace {

PalStatus open(KsrHandle client, std::string deviceName, KsrHandle* handle) {
    if (!handle) return palFail(PAL_STATUS_NOT_INITIALIZED);
    PAL_TRY_ASSIGN(const SensorPtr sensor, ksrSensorOpenAndWait(ksrSafeGetClient(client), std::move(deviceName)));
    *handle = sensor->handle();
    return PAL_STATUS_SUCCESS;
}

}  // namespace

PalStatus ksrSensorOpenA(KsrHandle client, const char* deviceName, KsrHandle* sensor) {
    return exported([&] { return deviceName ? open(client, deviceName, sensor) : palFail(PAL_STATUS_NULL_ARGUMENT); });
}

PalStatus ksrSensorOpenW(KsrHandle client, const KsrWideChar* deviceName, KsrHandle* sensor) {
    return exported([&] {
        PAL_TRY_ASSIGN(std::string name, ksrSensorNameOf(deviceName));
        return open(client, std::move(name), sensor);
    });
}

PalStatus ksrSensorClose(KsrHandle sensor) {
    return exported([&] { return ksrSensorCloseAndWait(ksrSafeGetSensor(sensor)); });
}

PalStatus ksrSensorGetDeviceInfo(KsrHandle handle, KsrDeviceInfo* info) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        return info ? ksrSensorGetDeviceInfo(sensor, *info) : palFail(PAL_STATUS_INVALID_PARAMETER);
    });
}

PalStatus ksrSensorGetUID(KsrHandle handle, KsrSensorUid* uid) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!uid) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(*uid, ksrSensorGetUID(sensor));
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrSensorGetVersionA(KsrHandle handle, char* text) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!text) return palFail(KSR_STATUS_NO_VERSION);
        PAL_TRY_ASSIGN(const std::string version, scsSensorGetVersionText(*sensor.scs));
        return palStrCopy({text, KSR_VERSION_TEXT_SIZE}, version) ? PAL_STATUS_SUCCESS : PAL_STATUS_SIZE_MISMATCH;
    });
}

PalStatus ksrSensorGetVersionW(KsrHandle handle, KsrWideChar* text) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!text) return palFail(KSR_STATUS_NO_VERSION);
        PAL_TRY_ASSIGN(const std::string version, scsSensorGetVersionText(*sensor.scs));
        PAL_TRY_ASSIGN(const WideString wide, palStrToWide(version));
        return palStrCopy({text, KSR_VERSION_TEXT_SIZE}, wide) ? PAL_STATUS_SUCCESS : PAL_STATUS_SIZE_MISMATCH;
    });
}

PalStatus ksrSensorGetEFIImageVersion(KsrHandle handle, uint32_t* version) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        if (!version) return palFail(PAL_STATUS_NULL_ARGUMENT);
        PAL_TRY_ASSIGN(*version, scsSensorGetEfiImageVersion(*sensor.scs));
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrUpdateEFIImage(KsrHandle handle) {
    return exportedOnSensor(handle, [](KsrSensor& sensor) { return ksrUpdateEFIImage(sensor.shared_from_this()); });
}

PalStatus ksrSensorLock(KsrHandle handle) {
    return exportedOnSensor(handle, [](KsrSensor& sensor) { return scsCommandLock(*sensor.scs); });
}

PalStatus ksrSensorGetPowerPolicies(KsrHandle handle, uint32_t* ac, uint32_t* dc) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) {
        PAL_TRY_ASSIGN(const ScsPowerPolicies policies, ksrSensorGetPowerPolicies(sensor));
        if (!ac || !dc) return palFail(PAL_STATUS_INVALID_PARAMETER);
        *ac = policies.ac;
        *dc = policies.dc;
        return PAL_STATUS_SUCCESS;
    });
}

PalStatus ksrSensorSetPowerPolicies(KsrHandle handle, uint32_t ac, uint32_t dc) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) { return ksrSensorSetPowerPolicies(sensor, {ac, dc}); });
}

PalStatus ksrSensorSetPowerPolicy(KsrHandle handle, uint32_t policy) {
    return ksrSensorSetPowerPolicies(handle, policy, policy);
}

PalStatus ksrSensorSetPowerState(KsrHandle handle, uint32_t state) {
    return exportedOnSensor(handle, [&](KsrSensor& sensor) { return ksrSensorSetPowerState(sensor, state); });
}

PalStatus ksrSensorEnableSelectiveSuspend(KsrHandle handle, uint32_t idleTime) {
    return exportedOnSensor(handle,
                            [&](KsrSensor& sensor) { return ksrSensorEnableSelectiveSuspend(sensor, idleTime); });
}

PalStatus ksrSensorDisableSelectiveSuspend(KsrHandle handle) {
    return exportedOnSensor(handle, [](KsrSensor& sensor) { return ksrSensorDisableSelectiveSuspend(sensor); });
}

PalStatus ksrSensorResumeFromSelectiveSuspend(KsrHandle handle) {
    return exportedOnSensor(
        handle, [](KsrSensor& sensor) { return scsSensorReinitialize(*sensor.scs, ScsReinitReason::Resumed); });
}

PalStatus ksrSensorSimulatePnPAction(KsrSystem* system, const char* devicePath, uint32_t action) {
    return exported([&] {
        PAL_TRY_ASSIGN(const auto running, ksrRunningSystem(system));
        if (!devicePath) return palFail(PAL_STATUS_NULL_ARGUMENT);
        return scsSensorSimulatePnpAction(*running->scs, devicePath, action);
    });
}

PalStatus ksrPrepareForSuspend(KsrSystem* system) {
    return exported([&] {
        PAL_TRY_ASSIGN(const auto running, ksrRunningSystem(system));
        return ksrPrepareForSuspend(*running);
    });
}

PalStatus ksrPrepareForResume(KsrSystem* system) {
    return exported([&] {
        PAL_TRY_ASSIGN(const auto running, ksrRunningSystem(system));
        return ksrPrepareForResume(*running);
    });
}
