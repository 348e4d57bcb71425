// What the headers promise of calls that need a sensor, a database and a template to be reached at all.
#include <functional>

#include "tests/workflows/fixture.h"

namespace ksr::test {
namespace {

void KSR_CALL cancelAtOnce(PalStatus, void* sensor, const KsrEvent* event) {
    // The context is the address of `rig.sensor`, so the cancel is issued from inside the callback
    // of an operation on that same sensor. Events with another id pass without effect.
    if (event->id == KSR_EX_EVENT_MATCH_SWIPE) ::ksrCancelExOperation(*static_cast<KsrHandle*>(sensor));
}

TEST(Promises, TheHeadersKeepThem) {
    WorkflowRig rig;
    const Lent ann("ann");
    const Lent authData("hers");
    const KsrHandle made = templateOfSkin(rig, 1);
    KsrBuffer blob{};
    KsrBuffer* users = nullptr;
    uint32_t count = 0;
    KsrHandle unused = 0;
    // Starts as success, so the row that expects 46 fails if the nested call is never made.
    PalStatus nested = PAL_STATUS_SUCCESS;
    // The second identification is tried first and its status kept. Only then does the swipe
    // arrive that the outer identification needs to finish.
    rig.onRequest = [&](int) {
        nested = ::ksrExIdentifyUser(rig.sensor, rig.engine, rig.storage, 0, cancelAtOnce, &rig.sensor);
        rig.swipe();
    };

    struct Case {
        std::string_view what;
        uint32_t status;  // by number, as applications know them
        std::function<PalStatus()> call;
    };
    // In this order.
    const Case cases[] = {
        {"user list with a handle that is no sensor: not checked", 0,
         [&] { return ::ksrExGetEnrolledUserList(UINT32_MAX, rig.storage, &users, &count); }},
        {"user list with sensor 0", 40, [&] { return ::ksrExGetEnrolledUserList(0, rig.storage, &users, &count); }},
        {"bind with authentication data and a count without entries", 0,
         [&] { return ::ksrExEnrollTemplateBindAlt(rig.sensor, &ann, &authData, 2, nullptr, made, &blob); }},
        {"bind with a count without entries", 40,
         [&] { return ::ksrExEnrollTemplateBind(rig.sensor, &ann, 2, nullptr, made, &blob); }},
        {"identification from an identification's progress callback", 46,
         [&] {
             // This has to run before `nested` is read, because the hook that sets it is called
             // during the identification.
             EXPECT_EQ(rig.identify(1), 362) << "the first goes on";
             return nested;
         }},
        {"empty application storage name while one is open", 89,
         [&] { return ::ksrDatabaseCreateAppStorage(rig.database, "", 0, &unused); }},
        {"empty application storage name while none is open", 17,
         [&] {
             // The earlier rows that pass `rig.storage` need it open, so the close can only come
             // in the last row.
             EXPECT_OK(::ksrDatabaseCloseAppStorage(rig.storage));
             return ::ksrDatabaseCreateAppStorage(rig.database, "", 0, &unused);
         }},
    };
    // Each row's results are freed before the next row runs. The exchange leaves null behind, so a
    // row that writes no buffer does not free the previous one again.
    for (const Case& row : cases) {
        EXPECT_EQ(row.call(), row.status) << row.what;
        ::ksrBufferFree(std::exchange(blob.data, nullptr));
        ::ksrBufferFree(std::exchange(users, nullptr));
    }
}

}  // namespace
}  // namespace ksr::test
