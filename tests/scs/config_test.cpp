// Changing a configuration set of one's own, and choosing one for a device by its family.
#include "scs/config/sensor_config.h"
#include "tests/scs/rig.h"

namespace ksr::test {
namespace {

// In the order of a table row.
std::array<uint32_t, 13> fieldsOf(const ScsConfigParams& p) {
    // Position n here is the parameter that index n of scsSensorConfigSetParam writes, so flexId
    // sits at 4 and the last imager word at 12.
    return {p.firmware.major, p.firmware.minor, p.firmware.build, p.firmware.patchLevel,
            p.flexId,         p.soClock,        p.swipeSpeed,     p.lineTime,
            p.lineSize,       p.modeMask,       p.bitDepth,       p.imagerWords[0],
            p.imagerWords[1]};
}

TEST(ConfigSet, EachIndexChangesItsOwnParameterAndNoOther) {
    Rig rig;
    rig.attachScripted();
    SensorConfigSet set;
    // Each parameter gets its own index as its value, so two indexes that share or swap a field
    // show up as a wrong number at a known position.
    for (uint32_t index = 0; index < 13; ++index) ASSERT_OK(scsSensorConfigSetParam(*rig.sensor, &set, index, index));
    EXPECT_EQ(fieldsOf(set.params), (std::array<uint32_t, 13>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

    // Index 13 is one past the last parameter. The value 99 occurs nowhere in the set, so the
    // comparison that follows would show it if a refused call had written anything.
    EXPECT_STATUS(17, scsSensorConfigSetParam(*rig.sensor, &set, 13, 99));
    EXPECT_STATUS(17, scsSensorConfigSetParam(*rig.sensor, nullptr, 0, 99));
    EXPECT_EQ(fieldsOf(set.params), (std::array<uint32_t, 13>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(ConfigSet, TheScriptIsReplacedByACopyOrClearedButNotByDataOfNoLength) {
    Rig rig;
    rig.attachScripted();
    SensorConfigSet set{.script = {1, 2}};
    Bytes data{3, 4, 5};
    ASSERT_OK(scsSensorConfigSetData(*rig.sensor, &set, data));
    // The caller's buffer changes after the call, so a set that only pointed at it would now begin
    // with 9.
    data[0] = 9;
    EXPECT_EQ(set.script, (Bytes{3, 4, 5}));

    // This view and the {} further down both have length zero. The one here still points at data
    // and is refused, while the one that points at nothing clears the script.
    EXPECT_STATUS(17, scsSensorConfigSetData(*rig.sensor, &set, ByteView(data.data(), 0)));
    EXPECT_STATUS(17, scsSensorConfigSetData(*rig.sensor, nullptr, data));
    EXPECT_EQ(set.script, (Bytes{3, 4, 5}));
    ASSERT_OK(scsSensorConfigSetData(*rig.sensor, &set, {}));
    EXPECT_TRUE(set.script.empty());
}

TEST(ConfigSet, AHandleWithoutItsDeviceChangesNothing) {
    Rig rig;
    rig.attachScripted();
    rig.host.unplug();
    // The service thread notices the unplugging in its own time. Without this wait the two calls
    // below could still find the device bound and succeed.
    ASSERT_TRUE(rig.eventually([&] { return scsSensorCheck(*rig.sensor) != PAL_STATUS_SUCCESS; }));
    SensorConfigSet set;
    EXPECT_STATUS(KSR_STATUS_SENSOR_NOT_OPEN, scsSensorConfigSetParam(*rig.sensor, &set, 4, 1));
    EXPECT_STATUS(KSR_STATUS_SENSOR_NOT_OPEN, scsSensorConfigSetData(*rig.sensor, &set, Bytes{1}));
    // Index 4 is flexId, whose initial value is kAny; a 1 here would mean that the refused call
    // had stored its value.
    EXPECT_EQ(set.params.flexId, kAny);
    EXPECT_TRUE(set.script.empty());
}

TEST(ConfigSelection, TheSorvixChoiceGivesAPelmoDeviceNoSetAndAnUnknownFamilyAFailure) {
    const struct {
        uint16_t productId;
        uint8_t major, minor;
        uint32_t flexId;
        PalStatus status;
        uint32_t lineSize;  // of the row for that module; 0 for no set
    } cases[] = {
        {5, 4, 30, 14, PAL_STATUS_SUCCESS, 288},
        {16, 4, 0, 19, PAL_STATUS_SUCCESS, 272},
        {80, 5, 2, 128, PAL_STATUS_SUCCESS, 0},
        {35, 4, 30, 14, PAL_STATUS_INVALID_PARAMETER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.productId);
        Rig rig;
        rig.attachScripted(c.productId);
        rig.setFirmware(c.major, c.minor);
        rig.change([&](SensorDevice& device) {
            const Result<ConfigSetPtr> set = scsDeviceSelectSorvixConfigSet(device, {c.flexId, 1, 1, 8});
            // A failed assertion leaves only this lambda, so the remaining rows still run.
            ASSERT_EQ(set.status(), c.status);
            if (set.ok()) {
                // Success may come with a null pointer, as for product 80, and that case is
                // compared as 0. Product 35 does not get this far because its status is a failure.
                EXPECT_EQ(*set ? (*set)->params.lineSize : 0, c.lineSize);
            }
        });
    }
}

}  // namespace
}  // namespace ksr::test
