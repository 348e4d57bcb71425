#include "ksr/workflows/stored_accuracy.h"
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

// The application keeps its users in a host file, and the sensors' flash holds no database of its own.
class AccuracyBesideSensor : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(, AccuracyBesideSensor,
                         testing::Values("sorvix-430", "tulmar", "pelmo-52", "sorvix-421", "sorvix-440", "sorvix-460",
                                         "tulmar-secure", "pelmo-53"),
                         nameOfProfile);

TEST_P(AccuracyBesideSensor, IsNotWrittenIntoAFlashWithoutDatabase) {
    WorkflowRig rig(GetParam());
    const Bytes before = rig.device->flash().peek(0, rig.device->flash().size());
    const size_t operations = rig.device->flash().operations();
    for (const uint32_t level : {KSR_ACCURACY_LEVEL_2, KSR_ACCURACY_LEVEL_3}) {
        ASSERT_OK(::ksrMatcherSetAccuracy(rig.library.client, level));
        EXPECT_OK(ksrSyncMatcherAccuracy(*ksrSafeGetSensor(rig.sensor)));
    }
    EXPECT_EQ(rig.device->flash().operations(), operations);
    EXPECT_TRUE(sameBytes(rig.device->flash().peek(0, rig.device->flash().size()), before));
    EXPECT_EQ(ksrSafeGetClient(rig.library.client)->parameter(KSR_PARAM_ACCURACY), 1000000);

    rig.useDatabase("sensor://" + rig.host.path());
    const size_t made = rig.device->flash().operations();
    ASSERT_OK(::ksrMatcherSetAccuracy(rig.library.client, KSR_ACCURACY_LEVEL_2));
    EXPECT_GT(rig.device->flash().operations(), made) << "a database of its own keeps the level";
    // Item 102 of the first storage of FEATURES, as a u32.
    KsrHandle storage = 0;
    ASSERT_OK(::ksrDatabaseOpenFirstStorage(openAppStorage(rig.database, "FEATURES"), &storage));
    uint8_t* level = nullptr;
    uint32_t length = 0;
    ASSERT_OK(::ksrDatabaseGetStorageData(storage, 102, &level, &length));
    EXPECT_TRUE(sameBytes(viewOf(level, length), ByteWriter().u32(KSR_ACCURACY_LEVEL_2).take()));
    ::ksrBufferFree(level);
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
