// Calls that an application makes back into the library from its event callbacks, and the destruction of a client
// while its callbacks run on another thread.
#include <thread>

#include "tests/support/sensor_rig.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

enum class Where { ServiceThread, Replay };
enum class What { ShutDown, DestroyOwnClient };

struct Reentry {
    Where where;
    What what;
    PalStatus expected;
};

std::string reentryName(const testing::TestParamInfo<Reentry>& info) {
    return std::string(info.param.where == Where::Replay ? "Replay" : "ServiceThread") +
           (info.param.what == What::ShutDown ? "ShutsDown" : "DestroysItsClient");
}

// The library's clock stands still during the call made from the callback, so a call that sat out a time-out would
// never return.
class CalledBack : public testing::TestWithParam<Reentry> {
protected:
    static void KSR_CALL hear(KsrHandle client, void* context, const KsrEvent* event) {
        auto& self = *static_cast<CalledBack*>(context);
        if (event->id != KSR_EVENT_SENSOR_READY || self.status != kNone) return;
        self.clock.setSpeed(0);
        self.status = self.GetParam().what == What::ShutDown ? ::ksrShutdown(self.rig.library.system)
                                                             : ::ksrClientDestroy(client);
        self.clock.setSpeed(1);
    }

    // A blocking call that only the service's pump can complete.
    void expectWorking() {
        KsrHandle another = 0;
        ASSERT_OK(::ksrClientCreateSys(rig.library.system, &another));
        EXPECT_OK(::ksrClientDestroy(another));
    }

    static constexpr int64_t kNone = -1;
    TestClock clock;
    SensorRig rig;
    KsrHandle client = 0;
    std::atomic<int64_t> status = kNone;
};

TEST_P(CalledBack, ReturnsAtOnceAndLeavesTheLibraryWorking) {
    ASSERT_OK(::ksrClientCreateSys(rig.library.system, &client));
    std::jthread registering;
    if (GetParam().where == Where::Replay) {
        rig.plugAndOpen();
        registering = std::jthread([&] { EXPECT_OK(::ksrClientEventsAddCallback(client, hear, this)); });
    } else {
        ASSERT_OK(::ksrClientEventsAddCallback(client, hear, this));
        rig.host.plug(rig.device);
    }
    const bool returned = eventually([&] { return status != kNone; });
    clock.setSpeed(1);  // lets a call that waits run out, so that the test ends
    ASSERT_TRUE(returned);
    if (registering.joinable()) registering.join();
    EXPECT_EQ(status, GetParam().expected);

    // The destruction that the callback began goes on once it has returned.
    EXPECT_TRUE(eventually([&] { return ::ksrClientDestroy(client) == KSR_STATUS_UNKNOWN_CLIENT; }));
    expectWorking();
    rig.library.restart();
    expectWorking();
}

INSTANTIATE_TEST_SUITE_P(, CalledBack,
                         testing::Values(Reentry{Where::ServiceThread, What::ShutDown, PAL_STATUS_SHUTDOWN_FAILED},
                                         Reentry{Where::Replay, What::ShutDown, PAL_STATUS_SHUTDOWN_FAILED},
                                         Reentry{Where::ServiceThread, What::DestroyOwnClient, PAL_STATUS_TIMEOUT},
                                         Reentry{Where::Replay, What::DestroyOwnClient, PAL_STATUS_SUCCESS}),
                         reentryName);

// The replay runs on the registering thread, which the application may hold up for as long as it likes.
TEST(ReplayedCallback, HoldsUpNeitherTheDestructionOfItsClientNorTheServiceThread) {
    struct Held {
        static void KSR_CALL hold(KsrHandle, void* context, const KsrEvent*) {
            auto& self = *static_cast<Held*>(context);
            if (self.calls++ != 0) return;
            self.entered.set();
            self.release.wait(kForever);
        }
        std::atomic<int> calls = 0;
        PalEvent entered, release;
    } held;

    SensorRig rig;
    rig.plugAndOpen();
    KsrHandle client = 0;
    ASSERT_OK(::ksrClientCreateSys(rig.library.system, &client));
    std::thread registering([&] { EXPECT_OK(::ksrClientEventsAddCallback(client, Held::hold, &held)); });
    held.entered.wait(kForever);

    EXPECT_OK(::ksrClientDestroy(client));
    KsrHandle another = 0;
    EXPECT_OK(::ksrClientCreateSys(rig.library.system, &another));
    EXPECT_OK(::ksrSensorClose(rig.sensor));
    held.release.set();
    registering.join();
    EXPECT_EQ(held.calls, 1) << "a callback of a destroyed client hears nothing more";
}

}  // namespace
}  // namespace ksr::test
