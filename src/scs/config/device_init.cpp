#include "scs/config/device_init.h"

#include "scs/capture/awaited_capture.h"
#include "scs/commands/commands.h"
#include "scs/config/init_steps.h"
#include "scs/config/patches.h"
#include "scs/hotplug.h"
#include "scs/security/channel.h"
#include "scs/sensor_reads.h"

namespace ksr {
namespace {

constexpr uint32_t kDrainLength = 6400;
constexpr Millis kDrainTime = 11;

bool hasSecureFirmware(uint16_t productId) {
    return (productId >= 24 && productId <= 31) || (productId >= 40 && productId <= 47);
}

ScsSecurityMode securityModeOf(uint8_t nibble) {
    const auto mode = static_cast<ScsSecurityMode>(nibble);
    return mode >= ScsSecurityMode::Mode2 && mode <= ScsSecurityMode::Mode5 ? mode : ScsSecurityMode::Plain;
}

void broadcast(SensorDevice& device, ScsEventId id, PalStatus status = PAL_STATUS_SUCCESS) {
    scsEventBroadcast(device.subsystem, scsDeviceEvent(id, device.path, status));
}

void announce(SensorDevice& device) {
    if (device.init.returnMarker == ScsReturnMarker::BackAndRebind || device.subsystem.pnpSuspended) return;
    if (!std::exchange(device.init.announced, true)) broadcast(device, ScsEventId::Attached);
}

void reportMalfunction(SensorDevice& device) {
    device.init.failed = true;
    scsServiceReportMalfunction(device.subsystem, device.path);
}

void reportFailure(SensorDevice& device) {
    const ScsReturnMarker marker = std::exchange(device.init.returnMarker, ScsReturnMarker::New);
    if (marker == ScsReturnMarker::New) broadcast(device, ScsEventId::InitFailed);
    reportMalfunction(device);
}

void reportReady(SensorDevice& device, PalStatus status) {
    ScsSubsystem& subsystem = device.subsystem;
    subsystem.devices.move(device, ScsDeviceList::Active);
    device.retryCount = 0;
    const ScsReturnMarker marker = std::exchange(device.init.returnMarker, ScsReturnMarker::New);
    if (marker == ScsReturnMarker::Back) return broadcast(device, ScsEventId::ReadyAgain);

    device.init.initializedOnce = true;
    if (marker == ScsReturnMarker::BackAndRebind) scsSubsystemRebindSensors(subsystem, device.path);
    if (subsystem.pnpSuspended) return;
    const bool unowned = device.securityMode == ScsSecurityMode::Mode2;
    broadcast(device, ScsEventId::Ready, unowned ? KSR_STATUS_SENSOR_UNOWNED : status);
    const auto ready = static_cast<uint32_t>(subsystem.devices.in({ScsDeviceList::Active}).size());
    if (ready == palPnpGetSensorCount(*subsystem.monitor)) scsEventBroadcast(subsystem, scsAllReadyEvent(ready));
}

PalStatus begin(SensorDevice& device) {
    if (!device.init.initializedOnce) PAL_TRY(scsDeviceReadDriverInfo(device));
    device.patches.loaded = {};
    device.security.pairingKey.set({});
    announce(device);

    DeviceInitState& run = device.init.run.emplace();
    PAL_TRY_ASSIGN(run.client, scsClientCreateSync(device.subsystem));
    PAL_TRY_ASSIGN(run.sensor, scsSensorOpenSync(*run.client, device.path));
    return PAL_STATUS_SUCCESS;
}

void end(SensorDevice& device, InitOutcome outcome) {
    scsSensorDeviceInitComplete(device);
    switch (outcome) {
        case InitOutcome::Next: return reportReady(device, PAL_STATUS_SUCCESS);
        case InitOutcome::SecurityFailed: return reportReady(device, KSR_STATUS_SECURITY_FAILED);
        case InitOutcome::Malfunction: return reportMalfunction(device);
        default: return reportFailure(device);
    }
}

// The next step that applies to the device; null when there is none left.
const InitStep* nextStep(SensorDevice& device) {
    if (scsSubsystemHasOption(device.subsystem, ScsOption::NoFamilyInit)) return nullptr;
    const std::span<const InitStep> steps = device.isPelmo() ? scsPelmoDeviceInitSteps() : scsSorvixDeviceInitSteps();
    const InitRuns otherRuns = device.init.initializedOnce ? InitRuns::First : InitRuns::Later;
    for (size_t& index = device.init.run->step; index < steps.size(); ++index) {
        const InitStep& step = steps[index];
        if (step.runs != otherRuns && (!step.applies || step.applies(device))) return &step;
    }
    return nullptr;
}

// The sensor is in the middle of a capture that another host began. What it still sends goes into a read of the run's
// own, and it is told to stop, as a step tells it: the reply is awaited in the run's state.
PalStatus drain(const SensorDevice& device, DeviceInitState& run) {
    if (!device.isPelmo()) PAL_TRY(scsSensorQueueFpRead(*run.sensor, kDrainLength, [](auto&&...) {}));
    palTolerate(scsSensorStartFpRead(*run.sensor));
    run.stopping = true;
    return PAL_STATUS_SUCCESS;
}

// Null while STOP_PRINT's reply is awaited. Once the sensor has stopped, it is given a moment to send what it still
// held, and the family's steps begin again.
std::optional<PalStatus> stopStreaming(SensorDevice& device, DeviceInitState& run) {
    const std::optional<PalStatus> stopped =
        scsDeviceInitAwaitStatus({*run.sensor, device, run}, scsCommandAlloc(ScsWorkItemId::StopPrint));
    if (!stopped) return std::nullopt;
    run.stopping = false;
    if (*stopped == PAL_STATUS_SUCCESS) {
        run.draining.emplace(kDrainTime);
        run.step = 0;
    }
    return stopped;
}

// How long the service may sleep while the step waits: a reply wakes it, and so must its deadline.
Millis replyTime(const DeviceInitState& run) {
    if (run.capture) return run.capture->remaining();
    if (run.task) return run.task->remaining();
    return run.asker ? run.asker->remaining() : 0;
}

ServiceVisit scsDeviceInitStep(SensorDevice& device) {
    DeviceInitState& run = *device.init.run;
    if (run.stopping) {
        const std::optional<PalStatus> stopped = stopStreaming(device, run);
        if (!stopped) return {.nextWake = replyTime(run)};
        if (*stopped != PAL_STATUS_SUCCESS) end(device, InitOutcome::Failed);
        return {.busy = true};
    }
    if (run.draining) {
        if (const Millis remaining = run.draining->remaining()) return {.nextWake = remaining};
        run.draining.reset();
        palTolerate(scsSensorStopFpRead(*run.sensor));  // or what is left of the drain would take the next data
    }

    const InitStep* const step = nextStep(device);
    const InitOutcome outcome = step ? step->take({*run.sensor, device, run}) : InitOutcome::Next;
    if (outcome == InitOutcome::Wait) return {.nextWake = replyTime(run)};
    if (outcome == InitOutcome::Repeat) {
        ++run.repeats;
        return {.nextWake = 1};
    }
    run.repeats = 0;
    if (step && outcome == InitOutcome::Next) {
        ++run.step;
    } else if (outcome != InitOutcome::DrainAndRestart || drain(device, run) != PAL_STATUS_SUCCESS) {
        end(device, outcome);
    }
    return {.busy = true};
}

}  // namespace

ServiceVisit scsDeviceInitService(SensorDevice& device) {
    if (device.init.failed) return {};
    if (device.init.run) return scsDeviceInitStep(device);
    if (begin(device) != PAL_STATUS_SUCCESS) end(device, InitOutcome::Failed);
    return {.busy = true};
}

void scsSensorDeviceInitComplete(SensorDevice& device) {
    device.init.failed = false;
    // A calibration that the run waits for is run to its end now, which it reaches at its next turn.
    if (device.init.run && device.init.run->calibration) {
        device.init.runMode = ScsInitRunMode::Finishing;
        scsServiceRunQueuedItem(*device.init.run->calibration);
        device.init.runMode = ScsInitRunMode::Normal;
    }
    const std::optional<DeviceInitState> run = std::exchange(device.init.run, std::nullopt);
    if (run) scsSslAbandonSetUp(device);  // before its asker goes
    if (run && run->asker) run->asker->cancel(device);
    if (run && run->task) run->task->cancel();
    if (run && run->capture) run->capture->cancel(*run->sensor, device);
    if (run && run->client) palTolerate(scsClientDestroySync(*run->client));
}

PalStatus scsDeviceReadDriverInfo(SensorDevice& device) {
    PAL_TRY_ASSIGN(SensorRecord* const transport, scsDeviceTransport(device));
    PAL_TRY_ASSIGN(const SensorDriverInfo info, palSensorGetDeviceInfo(*transport));
    if (info.interfaceType != kUsbInterfaceType) return palFail(PAL_STATUS_OS_ERROR);
    device.driverInfo.set(info);
    device.family = scsChipFamilyLookup(info.productId);
    device.securityMode = securityModeOf(info.securityMode);
    device.tulmarFirmware = device.family == ScsChipFamily::SorvixTulmar;
    device.secureFirmware = device.tulmarFirmware && hasSecureFirmware(info.productId);
    device.flash.size = 0;
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
