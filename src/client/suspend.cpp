#include "client/suspend.h"

#include "client/api_work_item.h"
#include "client/sensor.h"
#include "core/pump.h"
#include "ids/capture.h"
#include "pal/os/version.h"
#include "scs/commands/send.h"
#include "scs/hotplug.h"
#include "scs/sensor_settings.h"

namespace ksr {
namespace {

class PrepareSuspend final : public ApiWorkItem {
public:
    PrepareSuspend(KsrSystem& system, Completion<> done)
        : ApiWorkItem(KsrWorkType::PrepareSuspend, system), done_(std::move(done)) {}

    void run() override {
        await();
        if (step_ == Step::QuietSensors) quietSensors();
        if (step_ == Step::AwaitQuiet && (outstanding_ == 0 || palWorkItemTimerExpired(*this))) detachDevices();
    }

private:
    enum class Step { QuietSensors, AwaitQuiet, AwaitDetach };
    static constexpr Millis kQuietTimeout = 1000;

    void quietSensors() {
        palTolerate(scsSubsystemRememberDevicesForResume(*system_.scs));
        step_ = Step::AwaitQuiet;
        palWorkItemTimerSet(*this, kQuietTimeout);
        const bool capturing = idsServiceHasCapture(*system_.ids);
        for (const ClientPtr& client : system_.clients.snapshot()) {
            for (const SensorPtr& sensor : ksrClientSensors(*client)) {
                palTolerate(scsSensorSetAlertSuppression(*sensor->scs, true));
                ++outstanding_;
                if (capturing) {
                    idsCaptureAbort(sensor->session, then([this](PalStatus) { --outstanding_; }));
                } else if (quiet(*sensor) != PAL_STATUS_SUCCESS) {
                    --outstanding_;
                }
            }
        }
    }

    // Replies come in order, so the answer to one more command shows that nothing else is under way.
    PalStatus quiet(KsrSensor& sensor) {
        const auto answered = then([this](const auto&) { --outstanding_; });
        return statusOf(scsSensorQueueWorkItem(*sensor.scs, scsCommandAlloc(ScsWorkItemId::GetVersion), answered));
    }

    void detachDevices() {
        step_ = Step::AwaitDetach;
        palWorkItemTimerSet(*this, 0);
        scsSubsystemQueuePrepareForSuspend(*system_.scs, then([this](PalStatus status) {
            finish();
            done_(status);
        }));
    }

    const Completion<> done_;
    Step step_ = Step::QuietSensors;
    unsigned outstanding_ = 0;
};

// Where the work-around is asked for, old systems get their preparation only when they wake.
bool isSuspendDeferred(const KsrSystem& system) { return system.suspendWorkaround && palIsBeforeVista(); }

PalStatus runOrDrop(KsrSystem& system, KsrSyncCall<>& call, const WorkItemPtr& item) {
    palWorkItemQueue(system.apiQueue, item);
    const PalStatus status = call.wait(kSensorCallTimeout, ksrPumpFor(system));
    if (call.timedOut()) item->finish();
    return status;
}

PalStatus suspendNow(KsrSystem& system) {
    KsrSyncCall<> call;
    const PalStatus status = runOrDrop(system, call, std::make_shared<PrepareSuspend>(system, call.completion()));
    if (call.timedOut()) ksrWorkQueueDropById(system.scs->queue, ScsWorkItemId::SystemPrepareForSuspend);
    return status;
}

}  // namespace

PalStatus ksrPrepareForSuspend(KsrSystem& system) {
    scsSubsystemPrepareForSuspend(*system.scs);
    return isSuspendDeferred(system) ? PAL_STATUS_SUCCESS : suspendNow(system);
}

PalStatus ksrPrepareForResume(KsrSystem& system) {
    if (isSuspendDeferred(system)) palTolerate(suspendNow(system));

    KsrSyncCall<> call;
    return runOrDrop(system, call, makeWorkItem(KsrWorkType::PrepareResume, [&system, done = call.completion()] {
                         scsSubsystemPrepareForResume(*system.scs);
                         done(PAL_STATUS_SUCCESS);
                     }));
}

}  // namespace ksr
