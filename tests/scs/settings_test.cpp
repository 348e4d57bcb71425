// Where a device's settings come from, and the accessors that do more than pass a word on.
#include "pal/settings.h"
#include "pal/device/device_path.h"
#include "scs/sensor_settings.h"
#include "tests/scs/rig.h"

namespace ksr::test {
namespace {

// Loads the keys anew on the device and reads them back through the public accessor, in the order
// that the expectations use: soClock, swipeSpeed, bitDepth.
std::array<uint32_t, 3> loadKeys(Rig& rig) {
    rig.change(scsDeviceLoadConfigKeys);
    const ScsDeviceDefaults keys = *scsSensorGetDeviceDefaults(*rig.sensor);
    return {keys.soClock, keys.swipeSpeed, keys.bitDepth};
}

TEST(Settings, TheKeysDefaultByFamily) {
    const std::pair<uint16_t, std::array<uint32_t, 3>> table[] = {
        {5, {18, 15, 8}}, {16, {21, 15, 8}}, {80, {24, 25, 4}}};
    for (const auto& [product, keys] : table) {
        // A new rig for each product, so that no row sees keys loaded for the one before.
        Rig rig;
        rig.attachScripted(product);
        EXPECT_EQ(loadKeys(rig), keys);
    }
}

TEST(Settings, StartUpHoldsOverTheDeviceAndTheDeviceOverAllSensors) {
    Rig rig(Rig::Threading::ServiceThread, {.soClock = 3});
    rig.attachScripted();
    const std::string deviceKey = *palSensorGetRegistryPath(rig.host.path());
    for (const char* name : {"SOClock", "swipeSpeed", "bitDepth"}) ASSERT_OK(palRegWriteDword(kSensorKey, name, 1));
    for (const char* name : {"SOClock", "swipeSpeed"}) ASSERT_OK(palRegWriteDword(deviceKey, name, 2));
    // Each key shows one level winning: SOClock is 1 for all sensors, 2 for the device and 3 at
    // start-up, so 3 holds; swipeSpeed has no start-up value, so the device's 2 beats 1; bitDepth
    // is set for all sensors alone and stays 1.
    EXPECT_EQ(loadKeys(rig), (std::array<uint32_t, 3>{3, 2, 1}));
    for (const char* name : {"SOClock", "swipeSpeed"}) ASSERT_OK(palRegDeleteValue(deviceKey, name));
}

TEST(Settings, WakingNeedsTheFirmwareThePatchesAndAWakeType) {
    Rig rig;
    rig.attachScripted();
    // No firmware version has been set yet, and loading answers with status 40.
    rig.change([](SensorDevice& device) { EXPECT_STATUS(40u, scsDeviceLoadWakeSettings(device, {})); });

    struct Row {
        uint8_t minor;
        ScsWakePatches patches;
        uint32_t woeType;
        bool interrupt, suspend, alternate;
    };
    // The rows differ so that each condition shows by itself. Minor 11 and minor 0 have the same
    // patches and type, yet the alternate way is off for one and on for the other. Without the
    // first patch, or with type 0, minor 30 keeps the interrupt endpoint but loses suspend.
    const Row table[] = {
        {30, {true, true}, 1, true, true, true},    {21, {true, false}, 2, false, true, false},
        {11, {true, true}, 1, false, true, false},  {0, {true, true}, 1, false, true, true},
        {30, {false, true}, 1, true, false, false}, {30, {true, true}, 0, true, false, false},
    };
    // All rows share one rig, so a load must also switch off what the row before had switched on.
    for (const Row& row : table) {
        SCOPED_TRACE(&row - table);
        rig.setFirmware(4, row.minor);
        ASSERT_OK(palRegWriteDword(kSensorKey, "woeType", row.woeType));
        rig.change([&](SensorDevice& device) {
            device.settings.flexId = 14;
            EXPECT_OK(scsDeviceLoadWakeSettings(device, row.patches));
        });
        EXPECT_EQ(scsSensorUsesInterruptEndpoint(*rig.sensor), row.interrupt);
        EXPECT_EQ(scsSensorUsesSelectiveSuspend(*rig.sensor), row.suspend);
        EXPECT_EQ(*scsSensorGetPowerPolicyEnable(*rig.sensor), row.suspend);
        EXPECT_EQ(scsSensorIsAlternateWoe(*rig.sensor), row.alternate);
        EXPECT_EQ(*scsSensorGetWoeThreshold(*rig.sensor), row.alternate ? 512u : 16u);
    }
}

TEST(Settings, PowerRequests) {
    Rig rig;
    rig.attachScripted();
    ScsSensor& sensor = *rig.sensor;
    EXPECT_OK(scsSensorSetPowerPolicies(sensor, {0, 1}));
    // The refused pair must change nothing: had it been stored, dc would now read 0 and not 1.
    EXPECT_STATUS(17u, scsSensorSetPowerPolicies(sensor, {2, 0}));
    EXPECT_EQ(scsSensorGetPowerPolicies(sensor)->dc, 1u);

    EXPECT_OK(scsSensorSetPowerState(sensor, ScsPowerState::LowPower));
    EXPECT_EQ(*scsSensorGetPowerState(sensor), ScsPowerState::LowPower);
    // Reading the state takes it away, so a second read finds None.
    EXPECT_EQ(*scsSensorGetPowerState(sensor), ScsPowerState::None);

    const std::string deviceKey = *palSensorGetRegistryPath(rig.host.path());
    EXPECT_OK(scsSensorSetSelectiveSuspendTimeout(sensor, 1234));
    EXPECT_OK(scsSensorEnableSelectiveSuspend(sensor, 0));
    EXPECT_EQ(rig.host.suspendDelay(), 1234u);
    // The default of 9 tells a value that was never written from a written 0 or 1.
    EXPECT_EQ(palRegReadDword(deviceKey, "SelectiveSuspendActive", 9), 1u);
    EXPECT_OK(scsSensorDisableSelectiveSuspend(sensor));
    EXPECT_EQ(palRegReadDword(deviceKey, "SelectiveSuspendActive", 9), 0u);
}

}  // namespace
}  // namespace ksr::test
