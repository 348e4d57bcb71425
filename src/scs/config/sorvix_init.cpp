#include "scs/calibration/calibration.h"
#include "scs/commands/commands.h"
#include "scs/config/init_steps.h"
#include "scs/config/patches.h"
#include "scs/config/secure_init.h"
#include "scs/config/sensor_config.h"
#include "scs/flash/pre_boot.h"

namespace ksr {
namespace {

constexpr uint32_t kMostStartUpPatchTries = 100;
constexpr std::array<uint32_t, 5> kExternalClockSetUp{12000000, 144000000, 20000, 39321856, 6428804};

bool wantsLock(const SensorDevice& device) {
    return device.isFirmware(4, 21) && !scsSubsystemHasOption(device.subsystem, ScsOption::NoLockCommand);
}

bool wantsStartUpPatchOnReturn(const SensorDevice& device) {
    return device.isFirmware440Or460() || (device.isFirmware(4, 21) && device.securityMode == ScsSecurityMode::Mode3);
}

bool wantsStartUpPatch(const SensorDevice& device) {
    const bool inItsMode =
        device.securityMode == ScsSecurityMode::Mode2 || device.securityMode == ScsSecurityMode::Mode5;
    return device.isFirmware440Or460() && inItsMode && device.version.get()->isOwned();
}

bool tellsSecurityMode(const SensorDevice& device) { return device.isFirmware440Or460(); }

bool isSecure(const SensorDevice& device) { return device.usesSecureChannel(); }

bool hasRing(const SensorDevice& device) { return device.isFirmware(4, 60); }

bool hasExternalClock(const SensorDevice& device) {
    return device.driverInfo.get().sensorType == kExternalClockSensorType;
}

// Firmware 4.40 and 4.60 capture only once they have an owner.
bool canCapture(const SensorDevice& device) {
    return !device.isFirmware440Or460() || device.securityMode == ScsSecurityMode::Mode5;
}

// A sensor that has only slept still has its detector's thresholds.
bool wantsWoeSetUp(const SensorDevice& device) {
    const bool keptThem = device.init.initializedOnce && device.init.returnMarker == ScsReturnMarker::Back;
    return canCapture(device) && device.settings.woeType != 0 && !keptThem &&
           !scsSubsystemHasOption(device.subsystem, ScsOption::NoCalibration);
}

InitOutcome lock(const InitContext& init) {
    const std::optional<PalStatus> locked = scsDeviceInitAwaitStatus(init, scsCommandAlloc(ScsWorkItemId::Lock));
    return locked ? nextOrFailed(*locked) : InitOutcome::Wait;
}

InitOutcome loadStartUpPatch(const InitContext& init) {
    const std::optional<Result<bool>> loaded = scsDeviceInitLoadPatch(init, {kStartUpPatch});
    if (!loaded) return InitOutcome::Wait;
    return loaded->valueOr(false) ? InitOutcome::Next : InitOutcome::Failed;
}

// A sensor that has only just woken refuses the patch for a while.
InitOutcome loadStartUpPatchOnReturn(const InitContext& init) {
    const std::optional<Result<bool>> asked = scsDeviceInitLoadPatch(init, {kStartUpPatch});
    if (!asked) return InitOutcome::Wait;
    const Result<bool>& loaded = *asked;
    init.device.patches.loaded = {};
    switch (loaded.status()) {
        case KSR_STATUS_PATCH_REJECTED:
        case KSR_STATUS_PATCH_NOT_ACCEPTED_YET:
        case KSR_STATUS_SENSOR_TRY_LATER:
            return init.run.repeats + 1 < kMostStartUpPatchTries ? InitOutcome::Repeat : InitOutcome::Malfunction;
        default: return loaded.valueOr(false) ? InitOutcome::Next : InitOutcome::Failed;
    }
}

InitOutcome readSecurityMode(const InitContext& init) {
    if (const InitOutcome asked = scsDeviceInitVersion(init); asked != InitOutcome::Next) {
        return asked == InitOutcome::Wait ? asked : InitOutcome::Failed;
    }
    return scsDeviceInitAdoptSecurityMode(init.device);
}

// A new owner's flash was erased.
InitOutcome writePreBootImage(const InitContext& init) {
    if (!init.run.afterTakeOwner) return InitOutcome::Next;
    const std::optional<PalStatus> written =
        scsDeviceInitRunTask<PalStatus>(init, [](ScsTaskLink& link) { return scsTaskUpdateEfiImage(link); });
    if (!written) return InitOutcome::Wait;
    palTolerate(*written);
    return InitOutcome::Next;
}

InitOutcome openRing(const InitContext& init) {
    if (!init.run.task) xksnAreaRelease(init.device, XksnArea::Ring);  // a run that failed has left it open
    const std::optional<Result<uint32_t>> opened = scsDeviceInitRunTask<Result<uint32_t>>(
        init, [](ScsTaskLink& link) { return xksnTaskAreaOpen(link, XksnArea::Ring); });
    if (!opened) return InitOutcome::Wait;
    palTolerate(*opened);
    return InitOutcome::Next;
}

InitOutcome setClock(const InitContext& init) {
    const std::optional<PalStatus> set = scsDeviceInitAwaitStatus(init, scsBuildSetRefClk(kExternalClockSetUp));
    return set ? nextOrFailed(*set) : InitOutcome::Wait;
}

InitOutcome findInitEntry(const InitContext& init) {
    init.device.config.initEntry = scsDeviceFindInitEntry(init.device);
    return InitOutcome::Next;
}

InitOutcome setUpWoe(const InitContext& init) {
    const Result<WoeParamBlock> block = scsBuildWoeParams(init.sensor, true);
    if (!block.ok()) return nextOrFailed(block.status());
    const std::optional<PalStatus> set =
        scsDeviceInitAwaitStatus(init, scsBuildDeviceWoeSetup(init.device, block->bytes));
    return set ? nextOrFailed(*set) : InitOutcome::Wait;
}

using enum InitRuns;

constexpr InitStep kSorvixSteps[] = {
    {First, scsDeviceInitSecurityFlags},
    {First, scsDeviceInitRecoverySwitches},
    {First, scsDeviceInitStartInfo},
    {All, lock, wantsLock},
    {Later, loadStartUpPatchOnReturn, wantsStartUpPatchOnReturn},
    {First, loadStartUpPatch, wantsStartUpPatch},
    {First, readSecurityMode, tellsSecurityMode},
    {First, scsDeviceInitFlashSize},
    {First, scsDeviceInitOpenPartition, isSecure},
    {First, scsDeviceInitCheckPartition, isSecure},
    {All, scsDeviceInitBasePatch},
    {First, scsDeviceInitVersion},
    {All, scsDeviceInitSecureChannel, isSecure},
    {First, scsDeviceInitNewOwner, isSecure},
    {First, scsDeviceInitWriteBackPartition, isSecure},
    {First, writePreBootImage, isSecure},
    {First, openRing, hasRing},
    {First, setClock, hasExternalClock},
    {First, scsDeviceInitFlexId, canCapture},
    {First, scsDeviceInitSettings, canCapture},
    {First, findInitEntry, canCapture},
    {First, scsDeviceInitCalibrate, canCapture},
    {All, setUpWoe, wantsWoeSetUp},
    {First, scsDeviceInitBaseline, canCapture},
    {First, scsDeviceInitBasePatch},
    {First, scsDeviceInitIdentity},
};

}  // namespace

std::span<const InitStep> scsSorvixDeviceInitSteps() { return kSorvixSteps; }

}  // namespace ksr
