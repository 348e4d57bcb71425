#include "scs/config/init_steps.h"

#include <fstream>

#include "pal/file.h"
#include "pal/local_time.h"
#include "pal/settings.h"
#include "pal/text.h"
#include "scs/calibration/run.h"
#include "scs/capture/awaited_capture.h"
#include "scs/capture/baselines.h"
#include "scs/commands/commands.h"
#include "scs/config/flex_id.h"
#include "scs/config/patches.h"
#include "scs/config/sensor_config.h"
#include "scs/flash/chip.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr DwordSetting kEnableResetRecovery{kSensorKey, "enableResetRecovery", 1};
constexpr DwordSetting kEnableEsdRecovery{kSensorKey, "enableESDRecovery", 1};

constexpr std::string_view kResetLogKey = R"(SOFTWARE\Kestrune\ksn130\ResetLog)";
constexpr DwordSetting kResetLogEnable{kResetLogKey, "Enable", 0};
constexpr StringSetting kResetLogPath{kResetLogKey, "FilePath", ""};

// It may never tell its security mode before it was patched.
constexpr uint16_t kLateSecurityModeProduct = 63;

void appendToResetLog(const ScsStartInfo& info) {
    const std::string path = kResetLogPath.read();
    if (kResetLogEnable.read() != 1 || path.empty()) return;
    std::ofstream(palPathOf(path), std::ios::app) << palFormat(
        "Time: %s\nstart_type = %d \n reset_type = %d \n start_status = 0x%08x\n\n",
        palTimeFormatLocal(TimeForm::DateAndTime).c_str(), info.startType, info.resetType, info.startStatus);
}

// What a step's capture needs first: Next once it is loaded, or while the capture runs.
InitOutcome loadCapturePatch(const InitContext& init) {
    if (init.run.capture) return InitOutcome::Next;
    const std::optional<Result<bool>> loaded = scsDeviceInitLoadPatch(init, {kCapturePatch});
    return loaded ? nextOrFailed(loaded->status()) : InitOutcome::Wait;
}

}  // namespace

ScsAwaitingAsker& scsDeviceInitAsker(const InitContext& init) {
    if (!init.run.asker) init.run.asker = std::make_shared<ScsAwaitingAsker>();
    return *init.run.asker;
}

std::optional<Result<ScsReplyData>> scsDeviceInitAwait(const InitContext& init, Result<ScsCommandRequest> request) {
    return scsDeviceInitAsker(init).ask(init.sensor, std::move(request));
}

std::optional<Result<bool>> scsDeviceInitLoadPatch(const InitContext& init, const ScsPatchQuery& query) {
    return scsDeviceInitRunTask<Result<bool>>(init,
                                              [&query](ScsTaskLink& link) { return scsTaskLoadPatch(link, query); });
}

std::optional<Result<Bytes>> scsDeviceInitCapture(const InitContext& init, uint32_t length,
                                                  const ScsGetPrintParams& params) {
    if (!init.run.capture) init.run.capture = std::make_shared<ScsAwaitedCapture>();
    std::optional<Result<Bytes>> lines = init.run.capture->run(init.sensor, init.device, length, params);
    if (lines) init.run.capture.reset();
    return lines;
}

std::optional<PalStatus> scsDeviceInitAwaitStatus(const InitContext& init, Result<ScsCommandRequest> request) {
    const std::optional<Result<ScsReplyData>> reply = scsDeviceInitAwait(init, std::move(request));
    if (!reply) return std::nullopt;
    return reply->status();
}

InitOutcome scsDeviceInitAdoptSecurityMode(SensorDevice& device) {
    const uint8_t told = device.version.get().value().securityMode;
    if (told == 0) return InitOutcome::Repeat;
    const auto mode = static_cast<ScsSecurityMode>(told & 0x0F);
    if (mode == ScsSecurityMode::Mode2 || mode == ScsSecurityMode::Mode5) device.securityMode = mode;
    return InitOutcome::Next;
}

InitOutcome scsDeviceInitSecurityFlags(const InitContext& init) {
    if (const InitOutcome asked = scsDeviceInitVersion(init); asked != InitOutcome::Next) {
        return asked == InitOutcome::Wait ? asked : InitOutcome::Failed;
    }
    const std::optional<ScsFirmwareVersion> version = init.device.version.get();
    if (!version || version->romFlag != 1) return nextOrFailed(PAL_STATUS_INVALID_PARAMETER);
    if (!init.device.isFirmware440Or460()) return InitOutcome::Next;

    const InitOutcome outcome = scsDeviceInitAdoptSecurityMode(init.device);
    return init.device.driverInfo.get().productId == kLateSecurityModeProduct ? InitOutcome::Next : outcome;
}

InitOutcome scsDeviceInitRecoverySwitches(const InitContext& init) {
    ScsDeviceSettings& settings = init.device.settings;
    settings.resetRecovery.configured = kEnableResetRecovery.read() != 0;
    settings.resetRecovery.disable(init.device.subsystem.resetRecoveryDisabled);
    settings.esdRecovery.configured = kEnableEsdRecovery.read() != 0;
    settings.esdRecovery.disable(init.device.subsystem.esdRecoveryDisabled);
    return InitOutcome::Next;
}

InitOutcome scsDeviceInitStartInfo(const InitContext& init) {
    const std::optional<Result<ScsReplyData>> reply =
        scsDeviceInitAwait(init, scsCommandAlloc(ScsWorkItemId::GetStartInfo));
    if (!reply) return InitOutcome::Wait;
    if (!reply->ok()) return nextOrFailed(reply->status());
    const Result<ScsStartInfo> info = scsParseStartInfo(**reply);
    if (info.ok()) appendToResetLog(*info);
    return nextOrFailed(info.status());
}

InitOutcome scsDeviceInitFlashSize(const InitContext& init) {
    const std::optional<Result<uint32_t>> asked =
        scsDeviceInitRunTask<Result<uint32_t>>(init, [](ScsTaskLink& link) { return xksnTaskFlashGetSize(link); });
    if (!asked) return InitOutcome::Wait;
    const Result<uint32_t>& size = *asked;
    init.device.flash.size = size.valueOr(0);
    switch (size.status()) {
        case KSR_STATUS_NO_FLASH: return InitOutcome::Next;
        case KSR_STATUS_SENSOR_STREAMING:
        case KSR_STATUS_SENSOR_BUSY: return InitOutcome::DrainAndRestart;
        default: return nextOrFailed(size.status());
    }
}

InitOutcome scsDeviceInitBasePatch(const InitContext& init) {
    const std::optional<Result<bool>> loaded = scsDeviceInitLoadPatch(init, {kBasePatch});
    return loaded ? nextOrFailed(loaded->status()) : InitOutcome::Wait;
}

InitOutcome scsDeviceInitVersion(const InitContext& init) {
    const std::optional<Result<ScsReplyData>> reply =
        scsDeviceInitAwait(init, scsCommandAlloc(ScsWorkItemId::GetVersion));
    if (!reply) return InitOutcome::Wait;
    if (!reply->ok()) return nextOrFailed(reply->status());
    return nextOrFailed(scsCommandTakeVersion(init.device, **reply).status());
}

InitOutcome scsDeviceInitFlexId(const InitContext& init) {
    SensorDevice& device = init.device;
    if (device.isSorvix() && device.settings.flexId != 0) return InitOutcome::Next;
    if (const uint32_t chosen = scsDeviceChosenFlexId(device)) {
        device.settings.flexId = chosen;
        return InitOutcome::Next;
    }
    if (!device.version.get()) {
        if (const InitOutcome asked = scsDeviceInitVersion(init); asked != InitOutcome::Next) return asked;
    }
    const std::optional<ScsCodingPadCapture> pads = scsDeviceCodingPadCapture(device);
    if (!pads) {
        device.settings.flexId = scsDeviceUsualFlexId(device);
        return InitOutcome::Next;
    }
    if (const InitOutcome patched = loadCapturePatch(init); patched != InitOutcome::Next) return patched;
    const std::optional<Result<Bytes>> line = scsDeviceInitCapture(init, pads->length, pads->params);
    if (!line) return InitOutcome::Wait;
    device.settings.flexId = scsDeviceFlexIdOfPads(device, *line);
    return InitOutcome::Next;
}

InitOutcome scsDeviceInitSettings(const InitContext& init) { return nextOrFailed(scsSensorLoadSettings(init.sensor)); }

InitOutcome scsDeviceInitCalibrate(const InitContext& init) {
    if (scsSubsystemHasOption(init.device.subsystem, ScsOption::NoCalibration)) return InitOutcome::Next;
    DeviceInitState& run = init.run;
    if (!run.calibration) {
        init.device.calibration.mode = kUsualCalibrationMode;
        run.calibrated = std::make_shared<std::optional<PalStatus>>();
        run.calibration =
            scsMakeCalibrationItem(init.sensor.shared_from_this(),
                                   [outcome = run.calibrated, &subsystem = init.device.subsystem](PalStatus status) {
                                       *outcome = status;
                                       subsystem.queue.wake();
                                   });
        palWorkItemQueue(init.device.subsystem.queue, run.calibration);
    }
    if (!run.calibrated->has_value()) return InitOutcome::Wait;
    const PalStatus status = **run.calibrated;
    run.calibration.reset();
    run.calibrated.reset();
    return nextOrFailed(status);
}

InitOutcome scsDeviceInitBaseline(const InitContext& init) {
    const bool known = !init.device.capture.baselines.prepared.data.empty();
    if (known || scsSubsystemHasOption(init.device.subsystem, ScsOption::NoCalibration)) return InitOutcome::Next;
    const Result<ScsBaselineCapture> capture = scsDeviceBaselineCapture(init.sensor, init.device);
    if (!capture.ok()) return nextOrFailed(capture.status());
    if (const InitOutcome patched = loadCapturePatch(init); patched != InitOutcome::Next) return patched;
    const std::optional<Result<Bytes>> lines = scsDeviceInitCapture(init, capture->length, capture->params);
    if (!lines) return InitOutcome::Wait;
    if (!lines->ok()) return nextOrFailed(lines->status());
    ScsBaselineSet& baselines = init.device.capture.baselines;
    baselines.prepared = scsBaselineKept(*capture, **lines);
    return nextOrFailed(scsSensorComputeBaselineVariance(init.sensor, baselines.prepared, baselines.derived));
}

// Only a Tulmar sensor is asked for its UID; the others' is made from what is known of them.
InitOutcome scsDeviceInitIdentity(const InitContext& init) {
    SensorDevice& device = init.device;
    device.versionText.set(scsDeviceFormatVersionText(device));
    const std::optional<ScsSensorUid> cached = device.uid.get();
    if (device.tulmarFirmware && !(cached && cached->productId != 0)) {
        const std::optional<Result<ScsReplyData>> reply =
            scsDeviceInitAwait(init, scsCommandAlloc(ScsWorkItemId::GetUid));
        if (!reply) return InitOutcome::Wait;
        const Result<ScsSensorUid> uid = reply->ok() ? scsParseUid(**reply) : Result<ScsSensorUid>(reply->status());
        if (uid.ok()) device.uid.set(*uid);
    } else if (const Result<ScsSensorUid> uid = scsSensorGetUid(init.sensor); uid.ok()) {
        device.uid.set(*uid);
    }
    return InitOutcome::Next;
}

}  // namespace ksr
