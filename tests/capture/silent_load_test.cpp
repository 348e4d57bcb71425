// The patch loads of a raw-data capture, that of the baseline which follows a capture's calibration, and that which
// puts the base patch back after a capture that failed while waking on an event. A sensor that falls silent at any of
// them holds up only its own capture.
#include "client/sensor.h"
#include "scs/calibration/calibration.h"
#include "scs/config/sensor_config.h"
#include "scs/sensor_settings.h"
#include "tests/capture/fixture.h"
#include "tests/support/owned_sensor.h"
#include "tests/support/silent_rig.h"

namespace ksr::test {
namespace {

constexpr uint16_t kRawLines = 3;

struct RawLoads {
    const char* profile;
    Command patch;
};

std::string nameOfRawLoads(const testing::TestParamInfo<RawLoads>& info) {
    std::string name = info.param.profile;
    std::ranges::replace(name, '-', '_');
    return name;
}

// A desk whose sensor is fit to capture, with an empty log, and what a silent load asks of it.
class LoadDesk : public Desk {
public:
    explicit LoadDesk(std::string_view profile) : Desk(profile) {
        if (sim::profileNamed(profile).ownedMode != sim::SecurityMode::None) {
            takeOwnership(*this);
            listen();
        }
        device->clearLog();
    }

    // Starts a counted raw capture; its status is in `rawOutcome` once it has ended.
    void begin() {
        const ConfigSetPtr set = (*scsDeviceAcquire(scs()))->config.set.get();
        const RawDataRequest request{{.lineCount = kRawLines, .set = set}, kRawLines * lineSize(set)};
        ASSERT_OK(ksrSensorGetRawData(opened(), request,
                                      [this](const Outcome<Bytes>& got) { rawOutcome.set(got.status()); }));
    }
    bool ended() const { return rawOutcome.get().has_value(); }

    uint32_t lineSize(const ConfigSetPtr& set) { return (*scsSensorConfigGetParams(scs(), set)).lineSize; }

    PalStatus captureOnce() {
        rawOutcome.set(std::nullopt);
        begin();
        EXPECT_TRUE(eventually([&] { return ended(); })) << "the raw capture never ended";
        return rawOutcome.get().value_or(PAL_STATUS_TIMEOUT);
    }

    // Once the sensor has had `count` such commands, the last of them unanswered, the clock stands still: others are
    // served, and the capture waits. The clock then runs a second at a time, so that each wait ends when it would,
    // until the capture has ended.
    void expectOnlyItsCaptureHeld(Command command, size_t count, const std::function<bool()>& captureEnded) {
        ASSERT_TRUE(eventually([&] { return device->count(command) == count; })) << "the sensor never had the load";
        clock.setSpeed(0);
        EXPECT_TRUE(servesOthers(*this, clock)) << "the silent sensor held up the service thread";
        clock.setSpeed(0);
        EXPECT_FALSE(captureEnded()) << "the capture waits for the load";
        EXPECT_TRUE(eventually([&] {
            clock.advance(1000);
            return captureEnded();
        })) << "the capture never ended";
        clock.setSpeed(1);
    }

    // The transport has given up on the reply, and the sensor is lost. It is pulled out before an hour passes, so that
    // no start of the lost sensor runs while the clock jumps, and plugged in again without its faults.
    void replugAnHourLater() {
        constexpr Millis kHour = 3600000;
        events.await(KSR_EVENT_SENSOR_DETACHED);
        close();
        host.unplug();
        device->clearFaults();
        clock.advance(kHour);
        events.clear();
        plugAndListen();
        device->clearLog();
    }

    Locked<std::optional<PalStatus>> rawOutcome;
};

class SilentRawLoad : public testing::TestWithParam<RawLoads> {
protected:
    SilentRawLoad() { setSensorSetting("powerPolicyEnable", 0); }
};

INSTANTIATE_TEST_SUITE_P(, SilentRawLoad,
                         testing::Values(RawLoads{"sorvix-430", Command::Patch}, RawLoads{"sorvix-421", Command::Patch},
                                         RawLoads{"sorvix-440", Command::Patch}, RawLoads{"sorvix-460", Command::Patch},
                                         RawLoads{"tulmar", Command::Patch}, RawLoads{"tulmar-secure", Command::Patch},
                                         RawLoads{"pelmo-51", Command::InplacePatch},
                                         RawLoads{"pelmo-52", Command::InplacePatch},
                                         RawLoads{"pelmo-53", Command::InplacePatch}),
                         nameOfRawLoads);

TEST_P(SilentRawLoad, AtEitherLoadHoldsUpOnlyItsOwnCapture) {
    const Command patch = GetParam().patch;
    size_t loads = 0;
    {
        LoadDesk good(GetParam().profile);
        ASSERT_OK(good.captureOnce());
        loads = good.device->count(patch);
    }
    ASSERT_NE(loads, 0u);

    for (size_t skip = 0; skip < loads; ++skip) {
        SCOPED_TRACE("silent at load " + std::to_string(skip + 1) + " of " + std::to_string(loads));
        LoadDesk silent(GetParam().profile);
        silent.device->inject({.kind = sim::FaultKind::Ignored, .command = patch, .skip = skip});
        silent.begin();
        silent.expectOnlyItsCaptureHeld(patch, skip + 1, [&] { return silent.ended(); });
        // That loss is what the capture reports.
        EXPECT_THAT(silent.rawOutcome.get().value_or(PAL_STATUS_SUCCESS),
                    testing::AnyOf(PAL_STATUS_SENSOR_NOT_FOUND, KSR_STATUS_SENSOR_NOT_OPEN));

        silent.replugAnHourLater();
        EXPECT_OK(silent.captureOnce());
        EXPECT_EQ(silent.device->count(patch), loads) << "the capture loads as it did";
    }
}

// A Sorvix capture whose image asks for a calibration takes a fresh baseline after it, on the capture patch.
class SilentCalibrationLoad : public testing::TestWithParam<const char*> {
protected:
    SilentCalibrationLoad() {
        setSensorSetting("powerPolicyEnable", 0);
        setSensorSetting("woeType", 0);  // or a detector on its defaults would ask for runs of its own
    }

    // A desk whose calibration serves no mode, so that a swipe too fast for an image brings one on.
    std::unique_ptr<LoadDesk> desk() const {
        auto made = std::make_unique<LoadDesk>(GetParam());
        EXPECT_OK(::ksrSetParam(made->library.client, KSR_PARAM_KEEP_DISCARDED, 1));
        EXPECT_OK(scsSensorCalibrate(made->scs(), 5));
        made->device->clearLog();
        return made;
    }

    static sim::Swipe tooFast() { return {usualFinger(), {.speeds = {4}}}; }
};

INSTANTIATE_TEST_SUITE_P(, SilentCalibrationLoad,
                         testing::Values("sorvix-430", "sorvix-421", "sorvix-440", "sorvix-460", "tulmar",
                                         "tulmar-secure"),
                         nameOfProfile);

TEST_P(SilentCalibrationLoad, AtAnyLoadHoldsUpOnlyItsOwnCapture) {
    size_t loads = 0;
    {
        const std::unique_ptr<LoadDesk> good = desk();
        const uint32_t runs = *scsSensorGetCalibrationRunCount(good->scs());
        ASSERT_OK(good->capture(tooFast()).status);
        ASSERT_EQ(*scsSensorGetCalibrationRunCount(good->scs()), runs + 1) << "no calibration followed the image";
        loads = good->device->count(Command::Patch);
    }
    ASSERT_NE(loads, 0u);

    for (size_t skip = 0; skip < loads; ++skip) {
        SCOPED_TRACE("silent at load " + std::to_string(skip + 1) + " of " + std::to_string(loads));
        const std::unique_ptr<LoadDesk> silent = desk();
        silent->device->inject({.kind = sim::FaultKind::Ignored, .command = Command::Patch, .skip = skip});
        silent->device->queueSwipe(tooFast());
        ASSERT_OK(silent->start());
        silent->expectOnlyItsCaptureHeld(Command::Patch, skip + 1, [&] { return silent->completed() != 0; });
        EXPECT_THAT(silent->outcome().status, testing::AnyOf(PAL_STATUS_SENSOR_NOT_FOUND, KSR_STATUS_SENSOR_NOT_OPEN));

        silent->replugAnHourLater();
        silent->expectNextCaptureWorks();
    }
}

// A capture that wakes on an event, and whose GET_PRINT the sensor refuses, puts the base patch back before it ends.
class SilentFailureLoad : public testing::TestWithParam<const char*> {
protected:
    SilentFailureLoad() { setSensorSetting("powerPolicyEnable", 0); }

    std::unique_ptr<LoadDesk> desk() const {
        auto made = std::make_unique<LoadDesk>(GetParam());
        made->setMode(2);
        EXPECT_TRUE(scsSensorUsesSelectiveSuspend(made->scs())) << "the sensor would not be suspended";
        return made;
    }
};

INSTANTIATE_TEST_SUITE_P(, SilentFailureLoad,
                         testing::Values("sorvix-430", "sorvix-421", "sorvix-440", "sorvix-460", "tulmar",
                                         "tulmar-secure"),
                         nameOfProfile);

TEST_P(SilentFailureLoad, HoldsUpOnlyItsOwnCapture) {
    // What comes before the GET_PRINT of the swipe, in a capture that goes well.
    size_t printsBefore = 0;
    size_t loadsBefore = 0;
    {
        const std::unique_ptr<LoadDesk> good = desk();
        ASSERT_OK(good->capture().status);
        for (const sim::LoggedCommand& logged : good->device->log()) {
            if (logged.command == Command::GetPrint && PrintRequest{logged.request}.lineCount() == 0) break;
            printsBefore += logged.command == Command::GetPrint ? 1 : 0;
            loadsBefore += logged.command == Command::Patch ? 1 : 0;
        }
    }

    const std::unique_ptr<LoadDesk> silent = desk();
    silent->device->inject({.kind = sim::FaultKind::ErrorStatus, .command = Command::GetPrint, .skip = printsBefore});
    silent->device->inject({.kind = sim::FaultKind::Ignored, .command = Command::Patch, .skip = loadsBefore});
    ASSERT_OK(silent->start());
    silent->expectOnlyItsCaptureHeld(Command::Patch, loadsBefore + 1, [&] { return silent->completed() != 0; });
    EXPECT_STATUS(KSR_STATUS_FIRMWARE_ERROR, silent->outcome().status) << "the refusal is what ended it";

    silent->replugAnHourLater();
    silent->expectNextCaptureWorks();
}

}  // namespace
}  // namespace ksr::test
