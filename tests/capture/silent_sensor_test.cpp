// A sensor that hangs in a command holds up its own capture, and nothing else that the library serves.
#include <filesystem>
#include <future>

#include "tests/capture/fixture.h"
#include "tests/support/owned_sensor.h"
#include "tests/support/silent_rig.h"

namespace ksr::test {
namespace {

struct Silence {
    const char* profile;
    int32_t mode;
    sim::SilentCommands commands;
    PalStatus aborted;  // what an abort during the silence ends the capture with
};

std::string nameOfSilence(const testing::TestParamInfo<Silence>& info) {
    std::string name = std::string(info.param.profile) + "_in_mode_" + std::to_string(info.param.mode);
    std::ranges::replace(name, '-', '_');
    return name;
}

class SilentDesk : public WithoutPowerPolicy, public Desk {
protected:
    using Desk::Desk;

    size_t unanswered() const { return std::ranges::count(device->log(), false, &sim::LoggedCommand::answered); }

    // A matcher and a database call, made while the sensor is silent.
    void expectOthersServed() {
        // On a thread of its own, so that a service that is held up shows as a failure and not as a test that hangs.
        std::future<std::pair<PalStatus, PalStatus>> served = std::async(std::launch::async, [&] {
            KsrHandle matcher = 0;
            KsrHandle database = 0;
            const PalStatus matched = ::ksrMatcherOpen(library.client, KSR_MATCHER_M1, &matcher);
            const PalStatus stored = ::ksrDatabaseOpenA(library.client, "file://users.db", &database);
            if (matched == PAL_STATUS_SUCCESS) {
                EXPECT_OK(::ksrMatcherClose(matcher));
            }
            if (stored == PAL_STATUS_SUCCESS) {
                EXPECT_OK(::ksrDatabaseClose(database));
            }
            return std::pair{matched, stored};
        });
        const auto ready = [&] { return served.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        const bool inTime = eventually(ready);
        if (!inTime) clock.advance(2 * kScsTimeout);  // lets a stalled service go on, so that the test can end
        EXPECT_TRUE(inTime) << "the silent sensor held up the matcher and the database";
        const auto [matched, stored] = served.get();
        EXPECT_OK(matched);
        EXPECT_OK(stored);
        std::filesystem::remove("users.db");
    }
};

class SilentSensor : public testing::TestWithParam<Silence>, public SilentDesk {
protected:
    SilentSensor() : SilentDesk(GetParam().profile) {}
};

class SilentDetector : public testing::Test, public SilentDesk {};

// The pattern goes out before GET_PRINT on every family; in mode 3 a Sorvix sensor first has its detector set up.
INSTANTIATE_TEST_SUITE_P(, SilentSensor,
                         testing::Values(Silence{"sorvix-430", 4, {Command::Led}, KSR_STATUS_CAPTURE_STOPPED},
                                         Silence{"tulmar", 4, {Command::LedEx}, KSR_STATUS_CAPTURE_STOPPED},
                                         Silence{"pelmo-52", 3, {Command::LedEx2}, KSR_STATUS_CAPTURE_STOPPED},
                                         Silence{"sorvix-430", 3, {Command::WoeSetup}, PAL_STATUS_OS_ERROR},
                                         Silence{"tulmar", 3, {Command::WoeSetup}, PAL_STATUS_OS_ERROR},
                                         Silence{"pelmo-51", 4, {Command::LedEx2}, KSR_STATUS_CAPTURE_STOPPED}),
                         nameOfSilence);

TEST_P(SilentSensor, HoldsUpOnlyItsOwnCapture) {
    setMode(GetParam().mode);
    ASSERT_OK(::ksrSensorLEDSetEvent(sensor, KSR_LED_READY_FOR_SWIPE));  // so that a pattern is due
    device->silence(GetParam().commands);
    clock.setSpeed(0);  // nothing that the library waits for runs out by itself
    ASSERT_OK(start());
    ASSERT_TRUE(eventually([&] { return unanswered() != 0; }));
    expectOthersServed();

    EXPECT_EQ(completed(), 0u);
    EXPECT_TRUE(prints().empty());
    abort();
    EXPECT_STATUS(GetParam().aborted, outcome().status);
    EXPECT_THAT(progress.ids(), ElementsAre(kError));
    EXPECT_EQ(unanswered(), 1u);

    host.unplug();  // the command that never ended would take the next one's reply
}

// After the swipe the detector is set back to rest. That has to succeed, but it too is not waited for in place.
TEST_F(SilentDetector, HoldsUpItsCaptureWhenItPutsTheDetectorBackToRest) {
    setMode(3);
    ASSERT_OK(start());
    progress.await(kRequested);
    device->silence({Command::WoeSetup});
    device->queueSwipe({usualFinger()});
    ASSERT_TRUE(eventually([&] { return unanswered() != 0; }));
    clock.setSpeed(0);
    expectOthersServed();

    EXPECT_EQ(completed(), 0u);
    clock.advance(kScsTimeout + 1);
    // Whichever notices first: the capture's own wait, or the transport's for the reply.
    EXPECT_THAT(outcome().status, testing::AnyOf(PAL_STATUS_TIMEOUT, PAL_STATUS_SENSOR_NOT_FOUND));
    EXPECT_EQ(unanswered(), 1u);
    host.unplug();
}

// A capture loads the capture patch for its baseline and for each attempt, and on the families that keep one puts the
// base patch back after a good swipe. A sensor silent at any of these loads holds up only its capture.
struct PatchLoads {
    const char* profile;
    Command patch;
    bool owned = false;  // which a sensor that captures only in a secure mode must be
};

std::string nameOfPatchLoads(const testing::TestParamInfo<PatchLoads>& info) {
    std::string name = info.param.profile;
    std::ranges::replace(name, '-', '_');
    return name;
}

class SilentCapturePatch : public testing::TestWithParam<PatchLoads> {
protected:
    SilentCapturePatch() { setSensorSetting("powerPolicyEnable", 0); }

    // A desk that is ready to capture, with an empty log.
    std::unique_ptr<Desk> desk() const {
        auto made = std::make_unique<Desk>(GetParam().profile);
        if (GetParam().owned) takeOwnership(*made);
        made->device->clearLog();
        return made;
    }
};

INSTANTIATE_TEST_SUITE_P(
    , SilentCapturePatch,
    testing::Values(PatchLoads{"sorvix-430", Command::Patch}, PatchLoads{"sorvix-421", Command::Patch},
                    PatchLoads{"sorvix-440", Command::Patch, true}, PatchLoads{"sorvix-460", Command::Patch, true},
                    PatchLoads{"tulmar", Command::Patch}, PatchLoads{"tulmar-secure", Command::Patch},
                    PatchLoads{"pelmo-51", Command::InplacePatch}, PatchLoads{"pelmo-52", Command::InplacePatch},
                    PatchLoads{"pelmo-53", Command::InplacePatch}),
    nameOfPatchLoads);

TEST_P(SilentCapturePatch, AtAnyLoadHoldsUpOnlyItsOwnCapture) {
    constexpr Millis kHour = 3600000;
    const Command patch = GetParam().patch;
    size_t loads = 0;
    {
        const std::unique_ptr<Desk> good = desk();
        ASSERT_OK(good->capture().status);
        loads = good->device->count(patch);
    }
    ASSERT_NE(loads, 0u);

    for (size_t skip = 0; skip < loads; ++skip) {
        SCOPED_TRACE("silent at load " + std::to_string(skip + 1) + " of " + std::to_string(loads));
        const std::unique_ptr<Desk> silent = desk();
        silent->device->inject({.kind = sim::FaultKind::Ignored, .command = patch, .skip = skip});
        silent->device->queueSwipe({usualFinger()});
        ASSERT_OK(silent->start());
        ASSERT_TRUE(eventually([&] { return silent->device->count(patch) == skip + 1; }));
        silent->clock.setSpeed(0);
        EXPECT_TRUE(servesOthers(*silent, silent->clock)) << "the silent sensor held up the service thread";
        silent->clock.setSpeed(0);
        EXPECT_EQ(silent->completed(), 0u) << "the capture waits for the reply";

        // The transport gives up on the reply long before the command's own time-out, and that is the sensor's loss:
        // the capture ends with it as with an unplug, through the failed load or the abort that the loss brings. The
        // clock passes that time-out once, and only once the read of the reply counts it; nothing else is passed, so
        // no jump can cut short the restart that the loss brings.
        ASSERT_TRUE(eventually([&] { return silent->host.transferStarted(sim::Pipe::Reply); })) << "no read of it";
        silent->clock.advance(silent->host.pipeTimeout(sim::Pipe::Reply) + 1);
        EXPECT_TRUE(eventually([&] { return silent->completed() != 0; })) << "the capture never ended";
        silent->clock.setSpeed(1);
        EXPECT_THAT(silent->outcome().status, testing::AnyOf(PAL_STATUS_SENSOR_NOT_FOUND, KSR_STATUS_SENSOR_NOT_OPEN));

        // Nothing of the load is left behind: an hour later the sensor, plugged in again, captures as before. It is
        // pulled out before the hour passes, so that no start of the lost sensor runs while the clock jumps: a jump
        // would pass its commands' time-outs.
        silent->events.await(KSR_EVENT_SENSOR_DETACHED);
        silent->close();
        silent->host.unplug();
        silent->device->clearFaults();
        silent->clock.advance(kHour);
        silent->events.clear();
        silent->plugAndListen();
        silent->expectNextCaptureWorks();
    }
}

}  // namespace
}  // namespace ksr::test
