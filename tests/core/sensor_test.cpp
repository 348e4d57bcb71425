// The forms of the sensor's operations that only the library itself can call.
#include <filesystem>

#include "client/capture.h"
#include "pal/text.h"
#include "tests/support/capture_rig.h"

namespace ksr::test {
namespace {

// Widens one char at a time, which is right for ASCII text only.
WideString wide(std::string_view text) { return WideString(text.begin(), text.end()); }

TEST(Sensors, OpenAsynchronouslyByAWideName) {
    SensorRig rig;
    rig.host.plug(rig.device);
    rig.awaitReady();

    KsrSyncCall<SensorPtr> call;
    ASSERT_OK(ksrSensorOpenAsyncW(rig.library.client, wide(rig.host.path()).c_str(), call.completion()));
    // The status returned above covers only the start of the operation; the sensor or its failure
    // arrives here through the completion.
    const Result<SensorPtr> opened = call.wait(kForever);
    ASSERT_OK(opened.status());
    EXPECT_EQ((*opened)->deviceName, rig.host.path());
    EXPECT_OK(::ksrSensorClose((*opened)->handle()));

    const auto refused = [&](const KsrWideChar* name) {
        // A refused call reports through its return value alone, so a completion that runs fails
        // the test.
        return ksrSensorOpenAsyncW(rig.library.client, name, [](Result<SensorPtr>) { FAIL() << "nothing was queued"; });
    };
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, refused(nullptr));
    // A name of exactly kPathCapacity characters is already too long.
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, refused(wide(std::string(kPathCapacity, 'x')).c_str()));
    EXPECT_STATUS(KSR_STATUS_UNKNOWN_CLIENT,
                  ksrSensorOpenAsyncW(12345, wide(rig.host.path()).c_str(), [](Result<SensorPtr>) {}));
}

TEST(Sensors, AWaitingCaptureTakesAnotherPrefixAndAnotherClientsParameters) {
    CaptureRig rig;
    rig.plugAndListen();
    // Turns saving off for the client that starts the capture. The file found at the end therefore
    // shows that the other client's parameters were in force, and its name shows the new prefix.
    ASSERT_OK(::ksrSetParam(rig.library.client, KSR_PARAM_SAVE_IMAGE, 0));
    KsrHandle other = 0;
    ASSERT_OK(::ksrClientCreateSys(rig.library.system, &other));

    ASSERT_OK(rig.start());
    // The capture must be waiting for a finger before it is redirected, and the swipe is queued
    // only afterwards, so the image is taken under the new settings.
    rig.progress.await(KSR_EVENT_SWIPE_REQUESTED);
    EXPECT_OK(ksrSensorRedirectCapture(*ksrSafeGetSensor(rig.sensor), *ksrSafeGetClient(other), "moved-"));
    rig.device->queueSwipe({usualFinger()});
    ASSERT_OK(rig.outcome().status);
    EXPECT_TRUE(std::filesystem::exists("moved-ir.bmp"));

    // The outcome has been collected, so no capture is left; the call still succeeds.
    EXPECT_OK(ksrSensorRedirectCapture(*ksrSafeGetSensor(rig.sensor), *ksrSafeGetClient(other), "unused-"))
        << "without a capture there is nothing to do";
}

}  // namespace
}  // namespace ksr::test
