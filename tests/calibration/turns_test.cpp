// A run of calibration takes turns with the rest of the library's work: while the sensor is silent, the run waits and
// the service goes on, and whatever ends the device's initialisation ends the run with it.
#include <gmock/gmock.h>

#include "pal/device/device_path.h"
#include "scs/calibration/last_cal.h"
#include "tests/support/silent_rig.h"

namespace ksr::test {
namespace {

// A capture of calibration, by its family and its place in the run: 1 is the first.
struct Stage {
    const char* profile;
    size_t capture;
};

std::string nameOfStage(const testing::TestParamInfo<Stage>& info) {
    std::string name = std::string(info.param.profile) + "_at_capture_" + std::to_string(info.param.capture);
    std::ranges::replace(name, '-', '_');
    return name;
}

// The sensor falls silent at one capture of calibration, and to every GET_PRINT after it: the one before the first
// reads the module's coding pads.
class SilentCalibrationOf : public testing::TestWithParam<Stage>, public SilentRig {
protected:
    SilentCalibrationOf() : SilentRig(GetParam().profile, sim::Command::GetPrint, GetParam().capture) {}

    bool storedResults() {
        CalResults stored;
        return calResultsLoadLastCal(stored, *palSensorGetRegistryPath(rig.host.path()));
    }
};
// Sorvix measures five steps, the last being wake-on-event; Pelmo two.
INSTANTIATE_TEST_SUITE_P(Families, SilentCalibrationOf,
                         testing::Values(Stage{"sorvix-430", 1}, Stage{"sorvix-430", 3}, Stage{"sorvix-430", 5},
                                         Stage{"tulmar", 1}, Stage{"tulmar", 5}, Stage{"pelmo-51", 1},
                                         Stage{"pelmo-51", 2}),
                         nameOfStage);

TEST_P(SilentCalibrationOf, LeavesTheMatcherAndTheDatabaseServed) {
    EXPECT_TRUE(servesOthers());
    EXPECT_THAT(rig.events.ids(), testing::ElementsAre(KSR_EVENT_SENSOR_ATTACHED)) << "the run is still waiting";
}

TEST_P(SilentCalibrationOf, EndsWithoutAFailureWhenTheDeviceIsDetached) {
    EXPECT_TRUE(detachesQuietly());
    rig.library.stop();
    EXPECT_THAT(rig.events.ids(), testing::IsEmpty());
    EXPECT_FALSE(storedResults()) << "a run that was given up puts no results in place";
}

// Pulled out of its port, the sensor ends its transfers with an error before the library hears of the removal. The run
// must not take that for a sensor that fails its calibration.
TEST_P(SilentCalibrationOf, EndsWithoutAFailureWhenTheSensorIsUnplugged) {
    const bool unplugged = returns([&] {
        rig.host.unplug();
        EXPECT_EQ(rig.events.await({KSR_EVENT_SENSOR_DETACHED, KSR_EVENT_SENSOR_INIT_FAILED}).id,
                  KSR_EVENT_SENSOR_DETACHED);
    });
    EXPECT_TRUE(unplugged);
    rig.library.stop();
    EXPECT_THAT(rig.events.ids(), testing::IsEmpty());
}

// Shut-down first ends its clients, whose ends wait behind the run at the head of sensor control's queue. Meanwhile the
// transport gives up on the reply to GET_PRINT, and takes the sensor for lost: that ends initialisation, and the run
// with it, rather than letting the capture time out and fail.
TEST_P(SilentCalibrationOf, GivesUpAtShutDown) {
    clock.setSpeed(1);
    rig.library.stop();
    EXPECT_THAT(rig.events.ids(), testing::ElementsAre(KSR_EVENT_SENSOR_ATTACHED));
    EXPECT_FALSE(storedResults()) << "a failed run would have put the defaults in place";
}

}  // namespace
}  // namespace ksr::test
