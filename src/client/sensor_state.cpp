#include "client/sensor_state.h"

#include "scs/hotplug.h"
#include "scs/security/channel.h"
#include "scs/sensor_info.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

PalStatus checkOnUsb(const KsrSensor& sensor) {
    return scsSensorGetInterfaceType(*sensor.scs) == kUsbInterfaceType ? PAL_STATUS_SUCCESS : PAL_STATUS_NOT_SUPPORTED;
}

}  // namespace

PalStatus ksrSensorGetDeviceInfo(const KsrSensor& sensor, KsrDeviceInfo& info) {
    PAL_TRY_ASSIGN(info.flashSize, scsSensorGetFlashSize(*sensor.scs));
    PAL_TRY_ASSIGN(info.flexId, scsSensorGetFlexId(*sensor.scs));
    PAL_TRY_ASSIGN(info.sensorType, scsSensorGetType(*sensor.scs));

    PAL_TRY_ASSIGN(const ScsFirmwareVersion version, scsSensorGetFirmwareVersion(*sensor.scs));
    info.firmwareWord = version.firstWord;
    info.firmwareMajor = version.major;
    info.firmwareMinor = version.minor;
    info.patchLevel = version.patchLevel;
    storeBytes(info.serial, 0, version.identity);
    info.zero = 0;

    PAL_TRY_ASSIGN(const SensorDriverInfo driver, scsSensorGetDriverInfo(*sensor.scs));
    info.driverMajor = driver.interfaceMajor;
    info.driverMinor = driver.interfaceMinor;
    info.driverBuild = driver.interfaceBuild;
    info.driverReserved = 0;
    return PAL_STATUS_SUCCESS;
}

Result<KsrSensorUid> ksrSensorGetUID(const KsrSensor& sensor) {
    PAL_TRY_ASSIGN(const ScsSensorUid known, scsSensorGetUid(*sensor.scs));
    KsrSensorUid uid{.vendorId = known.vendorId, .productId = known.productId};
    storeBytes(uid.identifier, 0, known.identifier);
    return uid;
}

Result<ScsPowerPolicies> ksrSensorGetPowerPolicies(const KsrSensor& sensor) {
    PAL_TRY(ksrSensorCheckReady(sensor));
    return scsSensorGetPowerPolicies(*sensor.scs);
}

PalStatus ksrSensorSetPowerPolicies(const KsrSensor& sensor, ScsPowerPolicies policies) {
    PAL_TRY(ksrSensorCheckReady(sensor));
    return scsSensorSetPowerPolicies(*sensor.scs, policies);
}

PalStatus ksrSensorSetPowerState(const KsrSensor& sensor, uint32_t state) {
    PAL_TRY(ksrSensorCheckReady(sensor));
    if (state != KSR_POWER_STATE_LOW && state != KSR_POWER_STATE_NORMAL) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const auto wanted = state == KSR_POWER_STATE_LOW ? ScsPowerState::LowPower : ScsPowerState::Normal;
    PAL_TRY(scsSensorSetPowerState(*sensor.scs, wanted));
    sensor.system().wakeEvent->set();  // the waiting capture takes the request
    return PAL_STATUS_SUCCESS;
}

PalStatus ksrSensorEnableSelectiveSuspend(const KsrSensor& sensor, Millis idleTime) {
    PAL_TRY(checkOnUsb(sensor));
    return scsSensorEnableSelectiveSuspend(*sensor.scs, idleTime);
}

PalStatus ksrSensorDisableSelectiveSuspend(const KsrSensor& sensor) {
    PAL_TRY(checkOnUsb(sensor));
    return scsSensorDisableSelectiveSuspend(*sensor.scs);
}

PalStatus ksrSensorCheckResume(const KsrSensor& sensor) {
    palTolerate(scsSensorDisableSelectiveSuspend(*sensor.scs));
    PAL_TRY_ASSIGN(const bool lostItsState, scsSensorCheckNeedsReinit(*sensor.scs));
    return lostItsState ? scsSensorReinitialize(*sensor.scs, ScsReinitReason::Resumed) : PAL_STATUS_SUCCESS;
}

}  // namespace ksr
