#include "tests/secure/rig.h"

namespace ksr::test {
namespace {

class Ownership : public testing::TestWithParam<const char*> {};

TEST_P(Ownership, IsTaken) {
    OwnedSensorRig rig(GetParam());
    EXPECT_TRUE(rig.device->channelEstablished());
    EXPECT_EQ(restartForStatus(rig), 0u);
    EXPECT_TRUE(rig.device->channelEstablished());
}

INSTANTIATE_TEST_SUITE_P(, Ownership, testing::ValuesIn(kOwnableProfiles), nameOfProfile);

}  // namespace
}  // namespace ksr::test
