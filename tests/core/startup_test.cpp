#include "ksr/api/startup.h"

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

}  // namespace
}  // namespace ksr
