// A sensor that hangs in a command holds up its own capture, and nothing else that the library serves.
#include <filesystem>
#include <future>

#include "tests/capture/fixture.h"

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

// The sensor reads it when it arrives.
struct WithoutPowerPolicy {
    WithoutPowerPolicy() { setSensorSetting("powerPolicyEnable", 0); }
};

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

}  // namespace
}  // namespace ksr::test
