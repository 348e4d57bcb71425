// The fuller record of a capture's set-up, on every family, and when there is nothing to record.
#include "scs/capture/capture_record.h"

#include "client/sensor.h"
#include "tests/scs/rig.h"
#include "tests/support/sensor_rig.h"

namespace ksr::test {
namespace {

class CaptureRecordOf : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Families, CaptureRecordOf, testing::Values("sorvix-430", "tulmar", "pelmo-51"), nameOfProfile);

TEST_P(CaptureRecordOf, HoldsTheSensorsSetUpWithItsWholeConfigurationAndPackedCalibration) {
    SensorRig rig(GetParam());
    rig.plugAndOpen();
    ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
    const sim::Profile& profile = rig.device->profile();

    const ScsCaptureRecord record = *scsSensorGetCaptureRecord(sensor);
    EXPECT_EQ(record.info.flexId, profile.flexId);
    EXPECT_EQ(record.info.vendorId, 0x4B53u);
    EXPECT_EQ(record.info.productId, profile.productId);
    ASSERT_TRUE(record.info.version);
    EXPECT_EQ(record.info.version->identity, profile.serial());
    EXPECT_EQ(record.configuration, (*scsDeviceAcquire(sensor))->config.set.get());
    EXPECT_EQ(record.configuration->params.imagerWords, record.info.imagerParams);

    // The device has calibrated, and the record holds those results in their packed form.
    ASSERT_TRUE(record.calibration && record.info.calibration);
    EXPECT_FALSE(record.calibration->words.empty());
    EXPECT_EQ(record.calibration, *calResultsPack(*record.info.calibration));
}

TEST(CaptureRecord, NeedsAConfigurationSetAndABoundDevice) {
    Rig rig;
    rig.attachScripted();
    EXPECT_STATUS(PAL_STATUS_NULL_ARGUMENT, scsSensorGetCaptureRecord(*rig.sensor));

    ASSERT_OK(scsSensorSimulatePnpAction(*rig.subsystem, rig.host.path(), 2));
    rig.settle();
    EXPECT_STATUS(KSR_STATUS_SENSOR_NOT_OPEN, scsSensorGetCaptureRecord(*rig.sensor));
}

}  // namespace
}  // namespace ksr::test
