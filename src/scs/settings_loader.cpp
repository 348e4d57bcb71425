// The half of scs/sensor_settings.h that reads a device's settings in.
#include "flex/flex_params.h"
#include "pal/device/device_path.h"
#include "pal/settings.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

constexpr DwordSetting kAlternateWoe{kSensorKey, "AlternateWOE", 1};
constexpr DwordSetting kSelectiveSuspendTimeout{kSensorKey, "selectiveSuspendTimeout", 30000};
constexpr DwordSetting kPowerPolicyEnable{kSensorKey, "powerPolicyEnable", 1};
constexpr DwordSetting kPowerPolicyAc{kSensorKey, "powerPolicyTypeAC", 0};
constexpr DwordSetting kPowerPolicyDc{kSensorKey, "powerPolicyTypeDC", 0};

constexpr uint32_t kHighestWoeType = 2;
constexpr Millis kPowerPolicyStateTimeout = 150000;

ScsDeviceDefaults familyDefaults(const SensorDevice& device) {
    if (device.isPelmo()) return {.soClock = 24, .swipeSpeed = 25, .bitDepth = 4};
    if (device.family != ScsChipFamily::SorvixTulmar) return {.soClock = 18, .swipeSpeed = 15, .bitDepth = 8};
    const bool narrow = device.driverInfo.get().sensorType == kExternalClockSensorType;
    return {.soClock = 21, .swipeSpeed = 15, .bitDepth = narrow ? 4u : 8u};
}

// The device's own value holds over the one for all sensors.
uint32_t readForDevice(const SensorDevice& device, std::string_view name, uint32_t fallback) {
    const uint32_t forAll = palRegReadDword(kSensorKey, name, fallback);
    const Result<std::string> key = palSensorGetRegistryPath(device.path);
    return key.ok() ? palRegReadDword(*key, name, forAll) : forAll;
}

uint32_t readWoeType(const FlexParamRecord& flex) {
    const uint32_t type = palRegReadDword(kSensorKey, "woeType", flex.woeType);
    return type <= kHighestWoeType ? type : flex.woeType;
}

}  // namespace

void scsDeviceLoadConfigKeys(SensorDevice& device) {
    const ScsStartupParams& given = device.subsystem.params;
    const ScsDeviceDefaults defaults = familyDefaults(device);
    ScsDeviceSettings& settings = device.settings;
    settings.soClock = given.soClock ? given.soClock : readForDevice(device, "SOClock", defaults.soClock);
    settings.swipeSpeed =
        given.swipeSpeed ? given.swipeSpeed : readForDevice(device, "swipeSpeed", defaults.swipeSpeed);
    settings.bitDepth = readForDevice(device, "bitDepth", defaults.bitDepth);
}

PalStatus scsDeviceLoadWakeSettings(SensorDevice& device, ScsWakePatches patches) {
    ScsDeviceSettings& settings = device.settings;
    const ScsFirmwareVersion version = device.version.get().value_or(ScsFirmwareVersion{});
    const bool hasInterruptPipe = version.major > 4 || (version.major == 4 && version.minor >= 30);
    settings.useInterruptEndpoint = hasInterruptPipe && kUseInterruptEndpoint.read() != 0;

    const FlexParamRecord* const flex = irFlexParamsFind(settings.flexId);
    if (!flex) return palFail(PAL_STATUS_NULL_ARGUMENT);
    settings.woeType = readWoeType(*flex);

    const bool canSuspend = device.isPelmo() || (version.major >= 4 && patches.selectiveSuspend);
    const bool suspends = settings.woeType != 0 && palRegReadDword(kSensorKey, "useSelectiveSuspend", canSuspend) != 0;
    const bool canWakeOnVariance =
        !device.isPelmo() && version.major == 4 && (version.minor == 0 || version.minor >= 20) && patches.alternateWoe;
    settings.useSelectiveSuspend = suspends;
    settings.alternateWoe = suspends && canWakeOnVariance && kAlternateWoe.read() != 0;
    settings.selectiveSuspendTimeout = kSelectiveSuspendTimeout.read();

    settings.powerPolicyEnable = suspends && kPowerPolicyEnable.read() != 0;
    settings.powerPolicies.set({kPowerPolicyAc.read(), kPowerPolicyDc.read()});
    settings.requestedPowerState = ScsPowerState::None;
    settings.powerPolicyStateTimeout = kPowerPolicyStateTimeout;
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
