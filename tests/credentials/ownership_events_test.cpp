// What taking and resetting ownership leave in the event log.
#include "pal/settings.h"
#include "tests/support/owned_sensor.h"
#include "tests/support/sandbox.h"

namespace ksr::test {
namespace {

TEST(OwnershipEvents, EachChangeThatEndsInTimeIsLogged) {
    ASSERT_OK(palRegWriteDword(kSensorKey, "evlogTypes", PAL_EVENTLOG_INFORMATION));
    const OwnedSensorRig rig("sorvix-421");
    ASSERT_OK(::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr));
    if (!logsAreReadable()) return;

    std::vector<uint32_t> ownershipEvents;
    for (const LoggedEvent& event : loggedEvents()) {
        if (event.id == 0x4004000F || event.id == 0x40040010) ownershipEvents.push_back(event.id);
    }
    EXPECT_EQ(ownershipEvents, (std::vector<uint32_t>{0x4004000F, 0x40040010}));
}

}  // namespace
}  // namespace ksr::test
