/*
 * Checks the loop that visits services in turn, on the caller's thread through a pass or on a
 * thread of its own. Four scripted services append their index to one string, so the order of
 * visits reads as digits. The wake event links the two sides: a pass sets it to ask for another,
 * and a test sets it to rouse the thread.
 */
#include "core/pump.h"

#include "tests/support/status.h"
#include "tests/support/test_clock.h"

namespace ksr {
namespace {

class Pumping : public testing::Test {
protected:
    struct Scripted final : Service {
        ServiceVisit run(Millis) override { return visit(); }
        std::function<ServiceVisit()> visit;
    };

    Pumping() {
        for (size_t i = 0; i < services.size(); ++i) {
            script(i, [] { return ServiceVisit{}; });
            pump.add(services[i]);
        }
    }

    void script(size_t index, std::function<ServiceVisit()> behaviour) {
        services[index].visit = [=, this] {
            // The closure holds copies of the index and the behaviour, as it outlives this call's
            // arguments.
            visits += std::to_string(index);
            return behaviour();
        };
    }

    test::TestClock clock{0};
    std::string visits;
    std::array<Scripted, 4> services;
    PalEvent wake;
    std::recursive_mutex mutex;
    // Declared last, so it is destroyed before the event, mutex and services it was given.
    ServicePump pump{wake, mutex};
};

TEST_F(Pumping, APassEndsAfterAnIdleRoundAndTheNextGoesOnFromThere) {
    bool work = true;
    script(0, [&] { return ServiceVisit{.busy = std::exchange(work, false), .nextWake = 40}; });
    script(2, [] { return ServiceVisit{.nextWake = 15}; });
    // Service 0 is busy once, then 1, 2, 3 and 0 are idle, which ends the pass after 01230. The
    // next starts at 1 and adds 1230. The result is the nearer of the wake times 40 and 15.
    EXPECT_EQ(pump.pass(kPumpBudget), 15u);
    pump.pass(kPumpBudget);
    EXPECT_EQ(visits, "012301230");
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, wake.wait(0));
}

TEST_F(Pumping, ASpentBudgetEndsThePassAndAsksForAnother) {
    script(1, [&] {
        // Service 1 uses up 300 per visit, so the pass survives its first visit and ends right
        // after the second, at 600.
        clock.advance(300);
        return ServiceVisit{.busy = true};
    });
    pump.pass(kPumpBudget);
    EXPECT_EQ(visits, "012301");
    EXPECT_OK(wake.wait(0));
}

TEST_F(Pumping, AVisitCannotReenterThePump) {
    // The inner pass returns without visiting anything, or more digits would appear.
    script(0, [&] { return ServiceVisit{.nextWake = pump.pass(kPumpBudget)}; });
    pump.pass(kPumpBudget);
    EXPECT_EQ(visits, "0123");
}

TEST_F(Pumping, OnlyTheServiceThreadPumpsWhileThereIsOne) {
    ASSERT_OK(pump.startThread(false));
    pump.pass(kPumpBudget);
    EXPECT_TRUE(pump.stop(kForever));
    // Read only after the thread has stopped, since its visits would write the same string.
    EXPECT_EQ(visits, "");
}

TEST_F(Pumping, AThreadStuckInAVisitIsNotReportedAsStopped) {
    PalEvent entered, release;
    script(0, [&] {
        entered.set();
        release.wait(kForever);
        return ServiceVisit{};
    });
    ASSERT_OK(pump.startThread(false));
    wake.set();
    // Makes sure the visit has begun, so that stopping with no waiting time must find the thread
    // blocked.
    entered.wait(kForever);
    EXPECT_FALSE(pump.stop(0));
    // Has to come before the endless stop, which would otherwise wait on a visit that cannot
    // finish.
    release.set();
    EXPECT_TRUE(pump.stop(kForever));
}

}  // namespace
}  // namespace ksr
