// How long a person waits after lifting the finger: from the sensor's last line to the image event.
#include <benchmark/benchmark.h>

#include "bench/station.h"
#include "core/handle_table.h"
#include "sim/fingers/finger.h"

namespace ksr::bench {
namespace {

// Takes the two callbacks of a capture: one notes when the image event came, the other ends the
// wait.
struct Listener {
    static void KSR_CALL onEvent(KsrHandle, void* context, const KsrEvent* event) {
        Listener& self = *static_cast<Listener*>(context);
        if (event->id == KSR_EVENT_IMAGE_READY) self.imageEvent = std::chrono::steady_clock::now();
    }

    static void KSR_CALL onCaptured(KsrHandle image, PalStatus status, void* context) {
        Listener& self = *static_cast<Listener*>(context);
        // The image is destroyed at once, so that handles do not pile up over the iterations, and
        // a failure to destroy it counts as a failed capture.
        self.status = status == PAL_STATUS_SUCCESS ? ::ksrHandleDestroy(image) : status;
        // Comes last, because the waiting thread reads the status as soon as this is set.
        self.captured.set();
    }

    PalEvent captured;
    Instant imageEvent;
    PalStatus status = PAL_STATUS_SUCCESS;
};

// A swipe that is not in real time comes all at once, which leaves the imager nothing to do beforehand.
void lastLineToImage(benchmark::State& state, const char* profile, bool realTime) {
    const sim::Picture finger = sim::Finger(7).impression(1);
    // Declared before the station, so it is destroyed after it. The station's sensor holds a
    // pointer to it for as long as the callback is registered.
    Listener listener;
    const Station station(profile);
    ::ksrSensorEventsAddCallback(station.sensor, Listener::onEvent, &listener);
    // Counted once the station is up, so that its own handles do not appear as leaks.
    const size_t handles = ksrSafeCount();

    for (auto _ : state) {
        station.device->queueSwipe({.picture = finger, .realTime = realTime});
        const PalStatus started =
            ::ksrSensorGetFingerprintAsyncA(station.sensor, Listener::onCaptured, &listener, nullptr);
        // The order matters: a capture that did not start is not waited for, and the status is
        // read after the wait.
        if (started != 0 || listener.captured.wait(Station::kPatience) != 0 || listener.status != 0) {
            state.SkipWithError("the capture failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        state.SetIterationTime(station.device->secondsFromLastLine(listener.imageEvent));
    }
    state.counters["handlesLeaked"] = static_cast<double>(ksrSafeCount() - handles);
}

// With manual time, the report uses the wait set in the loop and leaves out the swipe itself.
void swipes(benchmark::internal::Benchmark* run) { run->UseManualTime()->Unit(benchmark::kMillisecond); }

// The count is fixed because the library would otherwise repeat until the measured waits add up to
// its minimum time, and a swipe in real time takes much longer than the wait that is counted.
BENCHMARK_CAPTURE(lastLineToImage, sorvix, "sorvix-430", true)->Apply(swipes)->Iterations(10);
BENCHMARK_CAPTURE(lastLineToImage, tulmar, "tulmar", true)->Apply(swipes)->Iterations(10);
BENCHMARK_CAPTURE(lastLineToImage, pelmo, "pelmo-52", true)->Apply(swipes)->Iterations(10);
BENCHMARK_CAPTURE(lastLineToImage, sorvixAtOnce, "sorvix-430", false)->Apply(swipes)->Iterations(500);

}  // namespace
}  // namespace ksr::bench
