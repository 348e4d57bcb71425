// Templates that the sensor protects, stored for a user that lacks what the sensor's key block names it by.
#include "tests/workflows/fixture.h"

namespace ksr::test {
namespace {

TEST(Packing, UserWithoutItsIdItemGetsNoKey) {
    WorkflowRig rig("tulmar");
    KsrHandle user = 0;
    KsrHandle stored = 0;
    ASSERT_OK(::ksrDatabaseCreateUser(rig.storage, &user));
    ASSERT_OK(::ksrDatabaseCreateTemplate(user, &stored));
    const KsrHandle made = templateOfSkin(rig, 1);
    EXPECT_STATUS(PAL_STATUS_TAG_NOT_FOUND, ::ksrDatabaseExSetTemplateData(stored, rig.sensor, made, 0, nullptr));

    ASSERT_OK(::ksrDatabaseSetUserData(user, 1, viewOf("ann").data(), 3));
    EXPECT_OK(::ksrDatabaseExSetTemplateData(stored, rig.sensor, made, 0, nullptr));
}

}  // namespace
}  // namespace ksr::test
