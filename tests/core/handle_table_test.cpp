/*
 * Checks the table that numbers shared objects and finds them again, with or without a type. Two
 * empty types that differ only in their handle type show where the type matters. The fixture opens
 * the table before a test and closes it afterwards.
 */
#include "core/handle_table.h"

#include "tests/support/status.h"

namespace ksr {
namespace {

struct TableClient final : KsrObject {
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_CLIENT;
};
struct TableSensor final : KsrObject {
    static constexpr KsrHandleType kHandleType = KSR_HANDLE_SENSOR;
};

class Handles : public testing::Test {
protected:
    Handles() { EXPECT_OK(ksrSafeInit()); }
    ~Handles() override { ksrSafeFree(); }
};

TEST_F(Handles, AreNumberedFromOneAcrossAllTypesAndNeverFoundUnderAnother) {
    const auto client = std::make_shared<TableClient>();
    const auto sensor = std::make_shared<TableSensor>();
    EXPECT_EQ(*ksrSafeAddObject(client), 1u);
    EXPECT_EQ(*ksrSafeAddObject(sensor), 2u);
    EXPECT_EQ(*ksrSafeAddObject(sensor), 2u) << "an object keeps its handle";

    // Handle 1 exists but belongs to a client, so the typed lookup yields null instead of an
    // object of the wrong type.
    EXPECT_EQ(ksrSafeGetObject<TableSensor>(1), nullptr);
    EXPECT_EQ(ksrSafeGetObject<TableSensor>(2), sensor);
    EXPECT_EQ(*ksrSafeGetType(2), KSR_HANDLE_SENSOR);
    // Zero and a number not yet given out fail with different statuses.
    EXPECT_STATUS(PAL_STATUS_INVALID_HANDLE, ksrSafeGetType(0));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ksrSafeGetType(3));
    EXPECT_EQ(ksrSafeFindObject(1), client);
    EXPECT_EQ(ksrSafeFindObject(3), nullptr);

    ksrSafeRemoveHandle(1, KSR_HANDLE_SENSOR);
    EXPECT_EQ(ksrSafeFindObject(1), client) << "removed under another type";
    // Removal also resets the handle kept in the object to 0, so adding it again takes the new
    // number 3 instead of returning 1.
    ksrSafeRemoveObject(*client);
    EXPECT_EQ(client->handle(), 0u);
    EXPECT_EQ(*ksrSafeAddObject(client), 3u) << "a handle is not given twice";
}

TEST_F(Handles, OfObjectsWithAnOwnerAreNotDestroyedByTheGeneralCall) {
    // The table keeps the only lasting reference, as the temporary pointer dies with this
    // statement. The weak pointer below can therefore expire only when the table lets go.
    const KsrHandle handle = *ksrSafeAddObject(std::make_shared<TableClient>());
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ksrSafeRemoveAnyHandle(handle));
    EXPECT_NE(ksrSafeFindObject(handle), nullptr);

    const std::weak_ptr<TableClient> left = ksrSafeGetObject<TableClient>(handle);
    ksrSafeFree();
    EXPECT_TRUE(left.expired()) << "closing the table releases what is still in it";
    EXPECT_STATUS(PAL_STATUS_OS_ERROR, ksrSafeAddObject(std::make_shared<TableClient>()));
    // Opens the table again so that the fixture's destructor has one to close.
    EXPECT_OK(ksrSafeInit());
}

}  // namespace
}  // namespace ksr
