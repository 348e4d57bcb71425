// How long a person waits after lifting the finger: from the sensor's last line to the image event.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "ksr/core/handle_table.h"
#include "ksr/ksr.h"
#include "pal/event.h"
#include "sim/fingers/finger.h"
#include "sim/firmware/sensor.h"
#include "sim/host/host.h"

namespace ksr {
namespace {

using Instant = std::chrono::steady_clock::time_point;

class TimedSensor : public sim::Sensor {
public:
    using Sensor::Sensor;

    sim::Delivery read(sim::Pipe pipe, ByteSpan room) override {
        const sim::Delivery delivery = Sensor::read(pipe, room);
        if (pipe == sim::Pipe::Fingerprint && delivery.count != 0) lastLine = std::chrono::steady_clock::now();
        return delivery;
    }

    std::atomic<Instant> lastLine;
};

struct Listener {
    static void KSR_CALL onEvent(KsrHandle, void* context, const KsrEvent* event) {
        Listener& self = *static_cast<Listener*>(context);
        if (event->id == KSR_EVENT_SENSOR_READY) self.ready.set();
        if (event->id == KSR_EVENT_IMAGE_READY) self.imageEvent = std::chrono::steady_clock::now();
    }

    static void KSR_CALL onCaptured(KsrHandle image, PalStatus status, void* context) {
        Listener& self = *static_cast<Listener*>(context);
        self.status = status == PAL_STATUS_SUCCESS ? ::ksrHandleDestroy(image) : status;
        self.captured.set();
    }

    PalEvent ready;
    PalEvent captured;
    Instant imageEvent;
    PalStatus status = PAL_STATUS_SUCCESS;
};

// A swipe that is not in real time comes all at once, which leaves the imager nothing to do beforehand.
void lastLineToImage(benchmark::State& state, const char* profile, bool realTime) {
    constexpr Millis kPatience = 30000;
    const sim::Picture finger = sim::Finger(7).impression(1);
    const auto device = std::make_shared<TimedSensor>(profile);
    sim::Host host;
    Listener listener;
    KsrSystem* system = nullptr;
    KsrHandle client = 0;
    KsrHandle sensor = 0;
    ::ksrStartup(&system, 0, nullptr);
    ::ksrClientCreateSys(system, &client);
    ::ksrClientEventsAddCallback(client, Listener::onEvent, &listener);
    host.plug(device);
    listener.ready.wait(kPatience);
    ::ksrSensorOpenA(client, host.path().c_str(), &sensor);
    ::ksrSensorEventsAddCallback(sensor, Listener::onEvent, &listener);
    const size_t handles = ksrSafeCount();

    for (auto _ : state) {
        device->queueSwipe({.picture = finger, .realTime = realTime});
        const PalStatus started = ::ksrSensorGetFingerprintAsyncA(sensor, Listener::onCaptured, &listener, nullptr);
        if (started != 0 || listener.captured.wait(kPatience) != 0 || listener.status != 0) {
            state.SkipWithError("the capture failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(listener.imageEvent - device->lastLine.load()).count());
    }
    state.counters["handlesLeaked"] = static_cast<double>(ksrSafeCount() - handles);
    ::ksrShutdown(system);
}

void swipes(benchmark::internal::Benchmark* run) { run->UseManualTime()->Unit(benchmark::kMillisecond); }

BENCHMARK_CAPTURE(lastLineToImage, sorvix, "sorvix-430", true)->Apply(swipes)->Iterations(10);
BENCHMARK_CAPTURE(lastLineToImage, tulmar, "tulmar", true)->Apply(swipes)->Iterations(10);
BENCHMARK_CAPTURE(lastLineToImage, pelmo, "pelmo-52", true)->Apply(swipes)->Iterations(10);
BENCHMARK_CAPTURE(lastLineToImage, sorvixAtOnce, "sorvix-430", false)->Apply(swipes)->Iterations(500);

}  // namespace
}  // namespace ksr
