#include "ksr/workflows/capture_step.h"

#include "client/capture.h"
#include "client/events.h"
#include "client/lifecycle.h"
#include "core/pump.h"
#include "ksr/led.h"
#include "pal/text.h"
#include "scs/hotplug.h"

namespace ksr {
namespace {

constexpr Millis kDetachTimeout = 2000;
constexpr Millis kAttachTimeout = 1500;  // from the detach
constexpr Millis kReadyTimeout = 3000;
constexpr int kMostBounces = 200;

// Follows the sensor's device through a client of its own, and keeps the application's client from hearing of it.
class DeviceWatch {
public:
    DeviceWatch(KsrSensor& sensor, ClientPtr listener) : sensor_(sensor), listener_(std::move(listener)) {}
    DeviceWatch(const DeviceWatch&) = delete;

    ~DeviceWatch() {
        ksrClientEventsSetMask(*sensor_.client, EventMask::kAllEvents, true);
        ksrSensorEventsSetMask(sensor_, KSR_EVENT_SWIPE_REQUESTED, true);
        palGuarded([this] {
            ksrSensorEventsRemoveCallback(sensor_, ksrExOnSensorEvent, this);
            ksrClientEventsRemoveCallback(*listener_, ksrExOnClientEvent, this);
            return ksrClientDestroyInternal(listener_);
        });
    }

    PalStatus start() {
        PAL_TRY(ksrClientEventsSetMask(*sensor_.client, EventMask::kAllEvents, false));
        PAL_TRY(ksrClientEventsAddCallback(listener_, ksrExOnClientEvent, this));
        return ksrSensorEventsAddCallback(sensor_, ksrExOnSensorEvent, this);
    }

    void forgetDetach() {
        state_.with([](State& state) { state.detachedAt.reset(); });
    }

    // Whether the device has gone and is ready again.
    bool awaitReturn() {
        if (!await(kDetachTimeout, [](const State& state) { return state.detachedAt.has_value(); })) return false;
        for (int bounce = 0; bounce < kMostBounces; ++bounce) {
            const Millis away = std::min(palTimeSince(*state_.get().detachedAt), kAttachTimeout);
            if (!await(kAttachTimeout - away, [](const State& state) { return state.attached; })) return false;
            if (!await(kReadyTimeout, [](const State& state) { return state.ready || !state.attached; })) return false;
            if (state_.get().ready) return true;
        }
        return false;
    }

    bool swipeWasRequested() const { return swipeRequested_; }

private:
    struct State {
        bool attached = false;
        bool ready = false;
        std::optional<Millis> detachedAt;
    };

    static void KSR_CALL ksrExOnClientEvent(KsrHandle, void* context, const KsrEvent* event) {
        auto& self = *static_cast<DeviceWatch*>(context);
        if (!palStrIStartsWith(self.sensor_.deviceName, palStrInField(ksrEventBytes(*event)))) return;
        self.state_.with([&](State& state) {
            if (event->id == KSR_EVENT_SENSOR_DETACHED) state = {.detachedAt = palTimeGetMs()};
            if (event->id == KSR_EVENT_SENSOR_ATTACHED) state.attached = true;
            if (event->id == KSR_EVENT_SENSOR_READY) state.attached = state.ready = true;
        });
        self.changed_.set();
    }

    static void KSR_CALL ksrExOnSensorEvent(KsrHandle, void* context, const KsrEvent* event) {
        if (event->id == KSR_EVENT_SWIPE_REQUESTED) static_cast<DeviceWatch*>(context)->swipeRequested_ = true;
    }

    bool await(Millis timeout, bool (*holds)(const State&)) {
        for (const Deadline deadline(timeout); !holds(state_.get());) {
            if (deadline.passed()) return false;
            palTolerate(ksrWaitPumping(sensor_.system(), changed_, deadline.remaining()));
        }
        return true;
    }

    KsrSensor& sensor_;
    const ClientPtr listener_;
    Locked<State> state_;
    PalEvent changed_;
    std::atomic<bool> swipeRequested_ = false;
};

PalStatus rebindAfterReturn(const WorkflowSession& session, DeviceWatch& watch) {
    if (!watch.awaitReturn()) return palFail(KSR_STATUS_SENSOR_LOST);
    PAL_TRY(ksrSensorRebind(session.sensor.shared_from_this()));
    return ksrDatabaseRebind(session.appStorage);
}

}  // namespace

Result<ImagePtr> ksrExCaptureImage(const WorkflowSession& session) {
    KsrSensor& sensor = session.sensor;
    PAL_TRY_ASSIGN(ClientPtr listener, ksrClientCreateSys(sensor.system()));
    DeviceWatch watch(sensor, std::move(listener));
    PAL_TRY(watch.start());

    for (;;) {
        watch.forgetDetach();
        session.showLed(KSR_LED_READY_FOR_SWIPE);
        KsrSyncCall<ImagePtr> capture;
        PAL_TRY(lostIfAway(ksrCaptureStart(sensor, capture.completion())));
        // A cancellation that came before the start has found nothing to abort.
        if (session.cancelled()) palTolerate(ksrSensorAbortFingerprint(sensor));

        Result<ImagePtr> image = capture.wait(kForever, ksrPumpFor(sensor.system()));
        if (image.ok()) ksrSafeRemoveObject(**image);
        if (session.cancelled() || image.status() == KSR_STATUS_CAPTURE_STOPPED) {
            return palFail(KSR_STATUS_WORKFLOW_CANCELLED);
        }
        if (image.ok()) return image;

        if (rebindAfterReturn(session, watch) != PAL_STATUS_SUCCESS) {
            scsServiceReportMalfunction(*sensor.system().scs, sensor.deviceName);
            return palFail(KSR_STATUS_SENSOR_LOST);
        }
        // The application has been asked for this swipe once.
        if (watch.swipeWasRequested()) PAL_TRY(ksrSensorEventsSetMask(sensor, KSR_EVENT_SWIPE_REQUESTED, false));
    }
}

}  // namespace ksr
