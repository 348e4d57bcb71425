// A sensor rig that captures through the exports, and keeps what each capture tells.
#pragma once

#include "pal/locked.h"
#include "sim/fingers/finger.h"
#include "sim/swipe/fidelity.h"
#include "tests/support/sensor_rig.h"
#include "tests/support/swipe_rig.h"

namespace ksr::test {

// The same finger every time, grown once.
inline const sim::Picture& usualFinger() {
    static const sim::Picture picture = sim::Finger(7).impression(1);
    return picture;
}

struct Captured {
    // Well above the 0.2 or so of another finger, and below what a sound swipe gives.
    static constexpr double kLeastFidelity = 0.6;

    PalStatus status = PAL_STATUS_TIMEOUT;  // when it never completed
    ImagePtr image;                         // its handle is gone

    bool shows(const sim::Picture& finger) const {
        return image && sim::fidelity(finger, pictureOf(*image)) > kLeastFidelity;
    }
};

class CaptureRig : public SensorRig {
public:
    using SensorRig::SensorRig;
    ~CaptureRig() { library.stop(); }  // a capture that still runs reports to the members

    void plugAndListen() {
        plugAndOpen();
        listen();
    }
    void listen() { ASSERT_OK(::ksrSensorEventsAddCallback(sensor, EventRecorder::record, &progress)); }

    PalStatus start(const char* pathPrefix = nullptr) {
        return ::ksrSensorGetFingerprintAsyncA(sensor, complete, this, pathPrefix);
    }

    // The outcome of the oldest capture that was not asked for yet, waiting for it if need be.
    Captured outcome() {
        Captured oldest;
        EXPECT_TRUE(eventually([&] { return completed() != 0; })) << "the capture never completed";
        outcomes_.with([&](std::deque<Captured>& all) {
            if (all.empty()) return;
            oldest = all.front();
            all.pop_front();
        });
        return oldest;
    }
    size_t completed() const { return outcomes_.get().size(); }

    Captured capture(sim::Swipe swipe = {usualFinger()}, const char* pathPrefix = nullptr) {
        device->queueSwipe(std::move(swipe));
        const PalStatus started = start(pathPrefix);
        return started == PAL_STATUS_SUCCESS ? outcome() : Captured{started};
    }

    EventRecorder progress;  // the sensor's events

private:
    static void KSR_CALL complete(KsrHandle image, PalStatus status, void* context) {
        const Captured captured{status, ksrSafeGetImage(image)};
        EXPECT_EQ(image != 0, status == PAL_STATUS_SUCCESS);
        if (image != 0) {
            EXPECT_OK(::ksrHandleDestroy(image));
        }
        static_cast<CaptureRig*>(context)->outcomes_.with([&](auto& all) { all.push_back(captured); });
    }

    Locked<std::deque<Captured>> outcomes_;
};

}  // namespace ksr::test
