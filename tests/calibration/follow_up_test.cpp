// The calibrations that a capture asks for after its image.
#include "scs/calibration/calibration.h"
#include "scs/sensor_settings.h"
#include "tests/capture/fixture.h"

namespace ksr::test {
namespace {

TEST(FollowUpCalibration, ComesAfterAFlaggedImageOnlyWhileTheDefaultsAreInUse) {
    setSensorSetting("woeType", 0);  // or a detector on its defaults would ask for runs of its own
    for (const char* profile : {"sorvix-430", "pelmo-51"}) {
        Desk desk(profile);
        ASSERT_OK(::ksrSetParam(desk.library.client, KSR_PARAM_KEEP_DISCARDED, 1));
        // Counts the runs that one capture adds, so those made before it do not matter.
        const auto runsAfter = [&](sim::Swipe swipe) {
            const uint32_t before = *scsSensorGetCalibrationRunCount(desk.scs());
            EXPECT_OK(desk.capture(std::move(swipe)).status);
            return *scsSensorGetCalibrationRunCount(desk.scs()) - before;
        };
        const sim::Swipe tooFast{usualFinger(), {.speeds = {4}}};
        // The values in use are still measured ones, so even a flagged image asks for nothing.
        EXPECT_EQ(runsAfter(tooFast), 0u) << profile;

        ASSERT_OK(scsSensorCalibrate(desk.scs(), 5));  // no entry serves this mode
        // The defaults are in use from here on, but an image without a flag does not ask for a
        // run.
        EXPECT_EQ(runsAfter({usualFinger()}), 0u) << profile;
        EXPECT_EQ(runsAfter(tooFast), 1u) << profile;
        // This query is true while the defaults are in use; false shows that the follow-up run
        // replaced them.
        EXPECT_FALSE(scsSensorIsCalibrationValid(desk.scs())) << profile;
    }
}

TEST(FollowUpCalibration, TriesAFailedDetectorAgainAfterEachImage) {
    setSensorSetting("woeMaxVariance", 11);  // the simulated pixels vary by 12
    Desk desk("tulmar");
    EXPECT_OK(desk.capture().status);
    EXPECT_EQ(scsSensorGetCalibrationOutcome(desk.scs()), 1u);

    // The limit is inclusive and the same desk picks up the change, so the next run passes.
    setSensorSetting("woeMaxVariance", 12);
    EXPECT_OK(desk.capture().status);
    EXPECT_EQ(scsSensorGetCalibrationOutcome(desk.scs()), 0u);
    EXPECT_OK(desk.capture().status);
    // One run on opening and one after each of the first two captures. The second of those
    // succeeds, so the third capture adds none.
    EXPECT_EQ(*scsSensorGetCalibrationRunCount(desk.scs()), 3u);
}

TEST(FollowUpCalibration, ThatTheSensorRefusesFailsTheCapture) {
    setSensorSetting("woeMaxVariance", 11);
    Desk desk("tulmar");
    ASSERT_OK(desk.start());
    desk.awaitPrints(1);
    // Injected once the capture's own print is waiting, so that the refusal meets the print of the
    // follow-up run.
    desk.device->inject({.kind = sim::FaultKind::ErrorStatus, .command = Command::GetPrint});
    desk.device->queueSwipe({usualFinger()});
    EXPECT_STATUS(19, desk.outcome().status);
}

}  // namespace
}  // namespace ksr::test
