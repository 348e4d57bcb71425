// The steps that bring a sensor's firmware, flash and configuration into the state that a capture needs. Each chip
// family has a list of them, and the service takes one step a visit. Pumping thread only.
#pragma once

#include <span>

#include "scs/capture/get_print.h"
#include "scs/commands/task.h"
#include "scs/config/init_state.h"
#include "scs/config/patches.h"
#include "scs/sensor.h"

namespace ksr {

enum class InitOutcome {
    Next,
    Repeat,           // at the next visit
    Wait,             // for a work item or a reply that the step asked for, which wakes the service when it comes
    DrainAndRestart,  // the sensor is still streaming: stop it, and begin again
    Failed,
    SecurityFailed,  // the run ends, but the sensor is reported ready, with a status that says so
    Malfunction,     // the run ends without an event
};

struct InitContext {
    ScsSensor& sensor;
    SensorDevice& device;
    DeviceInitState& run;
};

// When a step is taken: a device that was initialised before has kept most of what it was given.
enum class InitRuns { First, Later, All };

struct InitStep {
    InitRuns runs;
    InitOutcome (*take)(const InitContext&);
    bool (*applies)(const SensorDevice&) = nullptr;  // null: to every device
};

inline InitOutcome nextOr(InitOutcome failure, PalStatus status) {
    palTolerate(status);
    return status == PAL_STATUS_SUCCESS ? InitOutcome::Next : failure;
}
inline InitOutcome nextOrFailed(PalStatus status) { return nextOr(InitOutcome::Failed, status); }

// Sends a command of the step's with a completion, so that the service goes on while the sensor takes its time. Null
// while the reply is awaited; the step is taken again when it comes, and asks again. After kScsTimeout the transfer is
// cancelled and the answer is PAL_STATUS_TIMEOUT.
std::optional<Result<ScsReplyData>> scsDeviceInitAwait(const InitContext& init, Result<ScsCommandRequest> request);
// The run's asker, for an operation of several commands that waits in the same way.
ScsAwaitingAsker& scsDeviceInitAsker(const InitContext& init);

// A patch of the family's set, loaded the same way: as scsSensorLoadPatch once it is over.
std::optional<Result<bool>> scsDeviceInitLoadPatch(const InitContext& init, const ScsPatchQuery& query);

// A raw capture of the step's, the same way: as scsSensorCaptureRaw once it is over.
std::optional<Result<Bytes>> scsDeviceInitCapture(const InitContext& init, uint32_t length,
                                                  const ScsGetPrintParams& params);

// The same for a command whose reply tells nothing but its status.
std::optional<PalStatus> scsDeviceInitAwaitStatus(const InitContext& init, Result<ScsCommandRequest> request);

// A task of several commands, the same way: what it answers once it has ended. `make` is given the link, and is called
// at the step's first take only; the step takes it on with the same T each time.
template <class T, class Make>
std::optional<T> scsDeviceInitRunTask(const InitContext& init, Make&& make) {
    if (!init.run.task) {
        init.run.task = std::make_shared<ScsAwaitedTask<T>>(init.sensor, init.device, std::forward<Make>(make));
    }
    std::optional<T> answer = static_cast<ScsAwaitedTask<T>&>(*init.run.task).run();
    if (answer) init.run.task.reset();
    return answer;
}

std::span<const InitStep> scsSorvixDeviceInitSteps();
std::span<const InitStep> scsPelmoDeviceInitSteps();

// The steps that both families take.
InitOutcome scsDeviceInitSecurityFlags(const InitContext& init);
InitOutcome scsDeviceInitRecoverySwitches(const InitContext& init);
InitOutcome scsDeviceInitStartInfo(const InitContext& init);
InitOutcome scsDeviceInitFlashSize(const InitContext& init);
InitOutcome scsDeviceInitBasePatch(const InitContext& init);
InitOutcome scsDeviceInitVersion(const InitContext& init);
InitOutcome scsDeviceInitFlexId(const InitContext& init);
InitOutcome scsDeviceInitSettings(const InitContext& init);
InitOutcome scsDeviceInitCalibrate(const InitContext& init);
InitOutcome scsDeviceInitBaseline(const InitContext& init);
InitOutcome scsDeviceInitIdentity(const InitContext& init);

// Firmware 4.40 and 4.60 tell their security mode in the version record, once they have worked it out.
InitOutcome scsDeviceInitAdoptSecurityMode(SensorDevice& device);

}  // namespace ksr
