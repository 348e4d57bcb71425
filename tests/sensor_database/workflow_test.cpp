#include "tests/sensor_database/fixture.h"
#include "tests/support/workflow_rig.h"

namespace ksr::test {
namespace {

class EnrolledInSensor : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(, EnrolledInSensor, testing::Values("sorvix-430", "sorvix-460"), nameOfProfile);

TEST_P(EnrolledInSensor, IsIdentifiedAfterBackupEraseAndRestore) {
    WorkflowRig rig(GetParam());
    rig.useDatabase("sensor://" + rig.host.path());
    ASSERT_OK(rig.enrol("ann", 1));
    const Bytes image = backupOf(rig.database);
    ASSERT_OK(::ksrDatabaseEraseDatabase(rig.library.client, rig.database));
    EXPECT_EQ(userNames(openAppStorage(rig.database)), Names{});

    ASSERT_OK(::ksrDatabaseRestore(rig.database, image.data(), static_cast<uint32_t>(image.size())));
    rig.storage = openAppStorage(rig.database);
    ASSERT_OK(rig.identify(1));
    EXPECT_EQ(rig.match, (WorkflowRig::Seen{1, "ann", "secret"}));
}

// The workflow runs on the caller's thread, under its progress callback, and still uses all that a shut-down frees.
TEST(WorkflowProgress, ShutDownFromItsCallbackFailsAtOnceAndTheWorkflowGoesOn) {
    WorkflowRig rig;
    PalStatus shutdown = PAL_STATUS_SUCCESS;
    rig.onRequest = [&](int request) {
        if (request == 1) shutdown = ::ksrShutdown(rig.library.system);
        rig.swipe();
    };
    ASSERT_OK(rig.enrol("ann", 1));
    EXPECT_EQ(shutdown, PAL_STATUS_SHUTDOWN_FAILED);
    rig.onRequest = [&](int) { rig.swipe(); };
    ASSERT_OK(rig.identify(1));
    EXPECT_EQ(rig.match, (WorkflowRig::Seen{1, "ann", "secret"}));
}

}  // namespace
}  // namespace ksr::test
