#include "ksr/api/startup.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "pal/platform.h"
#include "scs/subsystem.h"
#include "tests/support/status.h"

namespace ksr {
namespace {

using Overrides = std::array<uint32_t, 3>;

// What sensor control was given, swipe speed, sensor clock and FlexId, by a system that is then shut down.
Overrides shutDownTelling(KsrSystem* system) {
    if (!system) return {};
    const ScsStartupParams& params = system->scs->params;
    const Overrides given{params.swipeSpeed, params.soClock, params.flexId};
    EXPECT_OK(ksrShutdown(system));
    return given;
}

Overrides overridesOf(const KsrStartupConfig* config) {
    KsrSystem* system = nullptr;
    EXPECT_OK(ksrStartup(&system, 0, config));
    return shutDownTelling(system);
}

TEST(StartUp, GivesSensorControlTheConfigurationWordByWord) {
    const KsrStartupConfig given{.swipeSpeed = 20, .sensorClock = 24, .flexId = 14}, zeros{};
    EXPECT_EQ(overridesOf(&given), (Overrides{20, 24, 14}));
    EXPECT_EQ(overridesOf(&zeros), Overrides{});
    EXPECT_EQ(overridesOf(nullptr), Overrides{});

    const uint32_t first = 15, later = 30;
    const KsrStartupEntry twice[] = {{KSR_STARTUP_SWIPE_SPEED, &first}, {KSR_STARTUP_SWIPE_SPEED, &later}};
    EXPECT_EQ(shutDownTelling(ksrStartupInternal(0, twice).valueOr(nullptr)), (Overrides{30, 0, 0}));
}

TEST(StartUp, AFailedCheckUndoesAllThatWasMade) {
    palStartupHookSet([] { return 1; });
    KsrSystem* system = nullptr;
    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, ksrStartup(&system, 0, nullptr));
    EXPECT_EQ(system, nullptr);
    EXPECT_STATUS(PAL_STATUS_OS_ERROR, ksrHandleDestroy(1)) << "the handle table is closed again";

    palStartupHookSet(nullptr);
    EXPECT_OK(ksrStartup(&system, 0, nullptr));
    EXPECT_OK(ksrShutdown(system));
}

// A clock that runs a hundred times too fast, and that, once stalled, holds every thread but the test's own in its
// reading: the library's threads then stop nowhere.
class StallingClock final : public Clock {
public:
    StallingClock() { palClockReplace(this); }
    ~StallingClock() override {
        release();
        palClockReplace(nullptr);
    }

    Millis milliseconds() override {
        if (std::this_thread::get_id() != owner_) stalled_.wait(true);
        const auto real = std::chrono::steady_clock::now() - start_;
        return static_cast<Millis>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count() * 100);
    }
    uint32_t secondsSince1970() override { return 0; }

    void stall() { stalled_ = true; }
    void release() {
        stalled_ = false;
        stalled_.notify_all();
    }

private:
    const std::thread::id owner_ = std::this_thread::get_id();
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<bool> stalled_ = false;
};

StallingClock* stallingClock = nullptr;

TEST(StartUp, ThatFailsWithAThreadThatDoesNotStopIsTakenDownByTheNextOnce) {
    StallingClock clock;
    stallingClock = &clock;
    // After the check come the database worker and the service thread, which then never run; the database
    // subsystem's own client is not made.
    palStartupHookSet([] {
        stallingClock->stall();
        return 0;
    });
    KsrSystem* system = nullptr;
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, ksrStartup(&system, 0, nullptr));
    EXPECT_EQ(system, nullptr);
    palStartupHookSet(nullptr);

    EXPECT_STATUS(PAL_STATUS_SHUTDOWN_FAILED, ksrStartup(&system, 0, nullptr)) << "the threads still do not stop";
    EXPECT_EQ(system, nullptr);

    clock.release();
    ASSERT_OK(ksrStartup(&system, 0, nullptr));
    EXPECT_OK(ksrShutdown(system));
}

}  // namespace
}  // namespace ksr
