// Captures that wait for the finger to wake the sensor, on every kind of sensor, owned and not.
#include "scs/capture/print_blocks.h"
#include "tests/capture/fixture.h"
#include "tests/support/owned_sensor.h"

namespace ksr::test {
namespace {

using testing::Contains;
using testing::Not;

// The detector's parameters travel with the capture only to a sensor in the plain device mode; the simulator refuses
// a capture that brings them to one in a secure mode.
TEST(WakeOnEvent, OnlyAPlainModeSensorIsSentTheDetectorsBlockAndEverySensorGivesTheFinger) {
    const struct {
        const char* profile;
        bool owned;  // which puts it in a secure mode
    } cases[] = {
        {"sorvix-430", false}, {"tulmar", false},    {"tulmar-secure", false}, {"pelmo-51", false},
        {"pelmo-52", false},   {"pelmo-53", false},  {"sorvix-421", false},    {"sorvix-421", true},
        {"sorvix-440", true},  {"sorvix-460", true},
    };
    setSensorSetting("powerPolicyEnable", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.owned ? ", owned" : ""));
        Desk desk(c.profile);
        if (c.owned) takeOwnership(desk);
        desk.device->clearLog();
        desk.setMode(2);
        const Captured captured = desk.capture();
        ASSERT_OK(captured.status);
        EXPECT_TRUE(captured.shows(usualFinger()));
        ASSERT_EQ(desk.prints().size(), 1u);
        const auto wakeBlock = static_cast<uint16_t>(PrintBlock::WakeOnEvent);
        if (c.owned) {
            EXPECT_THAT(desk.prints()[0].kinds(), Not(Contains(wakeBlock)));
        } else {
            EXPECT_THAT(desk.prints()[0].kinds(), Contains(wakeBlock));
        }
    }
}

}  // namespace
}  // namespace ksr::test
