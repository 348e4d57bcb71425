// A sensor that hangs in the command that changes its owner holds up only that change: the matcher and the database
// are served meanwhile, the change ends as a command that is not answered in time ends, and the sensor and the stored
// secrets are left as they were.
#include <filesystem>
#include <future>

#include "pal/settings.h"
#include "tests/secure/rig.h"
#include "tests/support/silent_rig.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

struct Silence {
    const char* profile;
    Change change;
    Command command;      // the first of its kind that the change sends
    Millis givesUpAfter;  // on the sensor's silence
    PalStatus status;     // of the change
};

const char* nameOf(Command command) {
    switch (command) {
        case Command::TakeOwnership: return "TakeOwnership";
        case Command::TakeOwnershipEx: return "TakeOwnershipEx";
        case Command::ResetOwnership: return "ResetOwnership";
        case Command::UnloadPatch: return "UnloadPatch";
        case Command::Patch: return "Patch";
        case Command::GetOwnershipInfo: return "GetOwnershipInfo";
        case Command::SpiTransfer: return "SpiTransfer";
        default: return "Other";
    }
}

std::string nameOfSilence(const testing::TestParamInfo<Silence>& info) {
    std::string name = std::string(info.param.profile) + (info.param.change == Change::Take ? "_taken_" : "_reset_") +
                       nameOf(info.param.command);
    std::ranges::replace(name, '-', '_');
    return name;
}

// Initialisation sends the patch commands too, when the sensor comes back after the change.
bool sentByTheChangeAlone(Command command) { return command != Command::Patch && command != Command::UnloadPatch; }

// The wait for TAKE_OWNERSHIP and TAKE_OWNERSHIP_EX, and the usual one for a command.
constexpr Millis kTakeTimeout = 120000;
constexpr Millis kCommandTimeout = 15000;
// The transport gives up on a reply after its pipes' time-out, and takes the sensor for lost. It is 90 s for the
// commands after which the sensor erases its flash, TAKE_OWNERSHIP_EX and RESET_OWNERSHIP.
constexpr Millis kUsualPipeTimeout = 2000;
constexpr Millis kOwnershipPipeTimeout = 90000;
// How long taking ownership waits for the sensor to come back after its reset.
constexpr Millis kReturnTime = 10000;

// A matcher call and a call on a database in a host file, made on a thread of their own, so that a service that is held
// up shows as a failure and not as a test that hangs.
void expectServedMeanwhile(SensorRig& rig, TestClock& clock) {
    std::future<std::pair<PalStatus, PalStatus>> served = std::async(std::launch::async, [&] {
        KsrHandle matcher = 0;
        KsrHandle database = 0;
        const PalStatus matched = ::ksrMatcherOpen(rig.library.client, KSR_MATCHER_M1, &matcher);
        const PalStatus stored = ::ksrDatabaseOpenA(rig.library.client, "file://users.db", &database);
        if (matched == PAL_STATUS_SUCCESS) {
            EXPECT_OK(::ksrMatcherClose(matcher));
        }
        if (stored == PAL_STATUS_SUCCESS) {
            EXPECT_OK(::ksrDatabaseClose(database));
        }
        return std::pair{matched, stored};
    });
    const bool inTime =
        eventually([&] { return served.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    if (!inTime) clock.advance(2 * kTakeTimeout);  // lets a stalled service go on, so that the test can end
    EXPECT_TRUE(inTime) << "the silent sensor held up the matcher and the database";
    const auto [matched, stored] = served.get();
    EXPECT_OK(matched);
    EXPECT_OK(stored);
}

class SilentOwnerChange : public testing::TestWithParam<Silence> {
protected:
    SilentOwnerChange() {
        rig.plugAndOpen();
        if (GetParam().change == Change::Reset) takeOwnership(rig);
        rig.events.clear();
        usualReplyTimeout = rig.host.pipeTimeout(sim::Pipe::Reply);
        rig.device->clearLog();
        rig.device->inject({.kind = sim::FaultKind::Ignored, .command = GetParam().command});
        changing = std::async(std::launch::async, [&] {
            return GetParam().change == Change::Take ? ::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr)
                                                     : ::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr);
        });
        // Only once the command is out does the clock stop: the pauses between flash exchanges before it are timed.
        EXPECT_TRUE(eventually([&] { return rig.device->count(GetParam().command) == 1; }));
        clock.setSpeed(0);  // from here on, nothing that the library waits for runs out by itself
    }

    ~SilentOwnerChange() override {
        clock.setSpeed(1);
        if (changing.valid()) {
            clock.advance(2 * kTakeTimeout);
            changing.wait();
        }
        std::filesystem::remove("users.db");
    }

    bool changeEnded() { return changing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    void expectOthersServed() { expectServedMeanwhile(rig, clock); }

    // Nothing of a new owner may stay behind, and a reset that did not happen takes nothing away.
    void expectNothingHalfDone() {
        EXPECT_EQ(rig.device->owned(), GetParam().change == Change::Reset);
        const std::string key = settingsKeyOf(rig);
        EXPECT_TRUE(palRegReadBinary(key, "RAW").empty()) << "the backup of a new owner's flash";
        EXPECT_TRUE(palRegReadBinary(key, "AfterTakeOwner").empty());
        EXPECT_EQ(rig.host.pipeTimeout(sim::Pipe::Reply), usualReplyTimeout);
    }

    TestClock clock;
    SensorRig rig{GetParam().profile};
    Millis usualReplyTimeout = 0;
    std::future<PalStatus> changing;
};

INSTANTIATE_TEST_SUITE_P(
    , SilentOwnerChange,
    // When the sensor takes an owner, the pipes' time-out runs out before the wait for the reply: on 4.21 the usual
    // one, which taking ownership leaves as it is. So it does for the patch loads and GET_OWNERSHIP_INFO before the
    // command that makes the change, which go out with the usual pipes.
    testing::Values(
        Silence{"sorvix-421", Change::Take, Command::TakeOwnership, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-440", Change::Take, Command::TakeOwnershipEx, kOwnershipPipeTimeout,
                PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-460", Change::Take, Command::TakeOwnershipEx, kOwnershipPipeTimeout,
                PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-421", Change::Reset, Command::ResetOwnership, kCommandTimeout, PAL_STATUS_TIMEOUT},
        Silence{"sorvix-440", Change::Reset, Command::ResetOwnership, kCommandTimeout, PAL_STATUS_TIMEOUT},
        Silence{"sorvix-460", Change::Reset, Command::ResetOwnership, kCommandTimeout, PAL_STATUS_TIMEOUT},
        Silence{"sorvix-421", Change::Take, Command::UnloadPatch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-440", Change::Take, Command::UnloadPatch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-460", Change::Take, Command::UnloadPatch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-421", Change::Reset, Command::UnloadPatch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-440", Change::Reset, Command::UnloadPatch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-460", Change::Reset, Command::UnloadPatch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-421", Change::Take, Command::Patch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-440", Change::Take, Command::Patch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-460", Change::Take, Command::Patch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-421", Change::Reset, Command::Patch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-440", Change::Reset, Command::Patch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-460", Change::Reset, Command::Patch, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
        Silence{"sorvix-421", Change::Take, Command::GetOwnershipInfo, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND}),
    nameOfSilence);

TEST_P(SilentOwnerChange, HoldsUpNeitherTheMatcherNorTheDatabaseAndTimesOut) {
    expectOthersServed();
    EXPECT_FALSE(changeEnded()) << "the change waits for its reply";

    clock.advance(GetParam().givesUpAfter + 1);
    // Where the transport gives up first, the library takes the sensor for lost and ends the waiting command with it.
    // Only once it has heard of that may the clock pass the command's own time-out too, or the two ends would come in
    // one pass and the later could be taken for the earlier.
    if (GetParam().status == PAL_STATUS_SENSOR_NOT_FOUND) rig.events.await({KSR_EVENT_SENSOR_DETACHED});
    // The reset that follows a change goes out behind the command that was never answered. It too leaves the rest
    // of the library served.
    expectOthersServed();
    clock.advance(kOwnershipPipeTimeout);  // the transport gives up on the reply
    // Then the call waits for the sensor to come back, a wait that may begin only after the clock was last moved.
    EXPECT_TRUE(eventually([&] {
        clock.advance(kReturnTime);
        return changeEnded();
    }));
    EXPECT_STATUS(GetParam().status, changing.get());
    clock.setSpeed(1);
    if (sentByTheChangeAlone(GetParam().command)) {
        EXPECT_EQ(rig.device->count(GetParam().command), 1u) << "no second try";
    }
    EXPECT_EQ(rig.awaitReady(), GetParam().change == Change::Take ? KSR_STATUS_SENSOR_UNOWNED : 0u);
    expectNothingHalfDone();
}

// A sensor that goes while the change waits ends the change at once. The call then waits on the real clock, for up to
// 10 s, for a sensor that would come back from its reset.
TEST_P(SilentOwnerChange, EndsWhenTheSensorIsUnplugged) {
    rig.host.unplug();
    clock.setSpeed(1);
    EXPECT_TRUE(eventually([&] { return changeEnded(); })) << "the change still waits for a sensor that has gone";
    EXPECT_STATUS(PAL_STATUS_SENSOR_NOT_FOUND, changing.get());
    rig.host.replug();
    EXPECT_EQ(rig.awaitReady(), GetParam().change == Change::Take ? KSR_STATUS_SENSOR_UNOWNED : 0u);
    expectNothingHalfDone();
}

TEST_P(SilentOwnerChange, EndsAtShutDown) {
    clock.setSpeed(1);
    rig.library.stop();
    EXPECT_TRUE(eventually([&] { return changeEnded(); }));
    EXPECT_NE(changing.get(), PAL_STATUS_SUCCESS);
    EXPECT_EQ(rig.device->owned(), GetParam().change == Change::Reset);
    EXPECT_TRUE(palRegReadBinary(settingsKeyOf(rig), "AfterTakeOwner").empty());
}

// An LED event and a second change made while a change waits for its silent sensor: the LED event returns at once, as
// it queues its work, and once the time-outs have run out both changes end.
class SilentOwnerChangeWithOthersQueued : public testing::TestWithParam<Silence> {
protected:
    TestClock clock;
    SensorRig rig{GetParam().profile};
};

INSTANTIATE_TEST_SUITE_P(, SilentOwnerChangeWithOthersQueued,
                         testing::Values(Silence{"sorvix-421", Change::Take, Command::TakeOwnership, kUsualPipeTimeout,
                                                 PAL_STATUS_SENSOR_NOT_FOUND},
                                         Silence{"sorvix-440", Change::Take, Command::TakeOwnershipEx,
                                                 kOwnershipPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
                                         Silence{"sorvix-460", Change::Take, Command::TakeOwnershipEx,
                                                 kOwnershipPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND}),
                         nameOfSilence);

TEST_P(SilentOwnerChangeWithOthersQueued, AllEndAfterTheirTimeOuts) {
    rig.plugAndOpen();
    rig.device->inject({.kind = sim::FaultKind::Ignored, .command = GetParam().command});
    const auto setOwner = [&] { return ::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr); };
    std::future<PalStatus> first = std::async(std::launch::async, setOwner);
    ASSERT_TRUE(eventually([&] { return rig.device->count(GetParam().command) == 1; }));
    std::future<PalStatus> lit =
        std::async(std::launch::async, [&] { return ::ksrSensorLEDSwipeAccepted(rig.sensor); });
    std::future<PalStatus> second = std::async(std::launch::async, setOwner);
    clock.setSpeed(0);

    const auto ended = [](std::future<PalStatus>& call) {
        return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    // A second at a time, for as long as the test's patience lasts: far beyond every time-out of the three.
    const bool allEnded = eventually([&] {
        clock.advance(1000);
        return ended(first) && ended(lit) && ended(second);
    });
    clock.setSpeed(1);
    EXPECT_TRUE(allEnded) << "first " << ended(first) << ", LED event " << ended(lit) << ", second " << ended(second);
    if (!allEnded) clock.advance(10 * kTakeTimeout);  // so that the test can end
    EXPECT_STATUS(GetParam().status, first.get());
    EXPECT_OK(lit.get());
    EXPECT_NE(second.get(), PAL_STATUS_SUCCESS);
}

// The count of owners is asked for as a change is made: its patch loads and its query wait in the item's state, so a
// sensor that is silent to one of them holds up only the query, which fails once the reply is overdue.
struct InfoSilence {
    const char* profile;
    Command command;
};

std::string nameOfInfoSilence(const testing::TestParamInfo<InfoSilence>& info) {
    std::string name = std::string(info.param.profile) + "_" + nameOf(info.param.command);
    std::ranges::replace(name, '-', '_');
    return name;
}

class SilentOwnershipInfo : public testing::TestWithParam<InfoSilence> {
protected:
    ~SilentOwnershipInfo() override { std::filesystem::remove("users.db"); }

    TestClock clock;
    SensorRig rig{GetParam().profile};
};

INSTANTIATE_TEST_SUITE_P(, SilentOwnershipInfo,
                         testing::Values(InfoSilence{"sorvix-421", Command::GetOwnershipInfo},
                                         InfoSilence{"sorvix-421", Command::UnloadPatch},
                                         InfoSilence{"sorvix-421", Command::Patch},
                                         InfoSilence{"sorvix-440", Command::UnloadPatch},
                                         InfoSilence{"sorvix-440", Command::Patch},
                                         InfoSilence{"sorvix-460", Command::Patch}),
                         nameOfInfoSilence);

TEST_P(SilentOwnershipInfo, HoldsUpNeitherTheMatcherNorTheDatabaseAndFails) {
    rig.plugAndOpen();
    rig.device->clearLog();
    rig.device->inject({.kind = sim::FaultKind::Ignored, .command = GetParam().command});
    std::future<PalStatus> asked = std::async(std::launch::async, [&] {
        uint16_t total = 0, remaining = 0;
        return ::ksrSensorGetOwnershipInfo(rig.sensor, &total, &remaining);
    });
    ASSERT_TRUE(eventually([&] { return rig.device->count(GetParam().command) == 1; }));
    clock.setSpeed(0);
    expectServedMeanwhile(rig, clock);
    EXPECT_NE(asked.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the query waits for its reply";

    EXPECT_TRUE(eventually([&] {
        clock.advance(1000);
        return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << "the query never ended";
    clock.setSpeed(1);
    EXPECT_NE(asked.get(), PAL_STATUS_SUCCESS);
}

// A sensor of 4.21 that has given up its owner leaves its flash to the host, which erases it: it unloads the ownership
// patch, enables writing, erases the chip and polls its status. A sensor silent at one of these holds up that reset
// alone, and the reset fails once the transport gives up on the reply; the owner is gone all the same.
struct EraseSilence {
    Command command;
    size_t skip;  // such commands that the reset sends before it
};

std::string nameOfEraseSilence(const testing::TestParamInfo<EraseSilence>& info) {
    return std::string(nameOf(info.param.command)) + "_" + std::to_string(info.param.skip);
}

class SilentEraseAfterReset : public testing::TestWithParam<EraseSilence> {
protected:
    SilentEraseAfterReset() {
        rig.plugAndOpen();
        takeOwnership(rig);
        rig.events.clear();
        rig.device->clearLog();
        rig.device->inject({.kind = sim::FaultKind::Ignored, .command = GetParam().command, .skip = GetParam().skip});
        changing = std::async(std::launch::async,
                              [&] { return ::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr); });
        EXPECT_TRUE(eventually([&] { return rig.device->count(GetParam().command) == GetParam().skip + 1; }));
        clock.setSpeed(0);
    }

    ~SilentEraseAfterReset() override {
        clock.setSpeed(1);
        if (changing.valid()) {
            clock.advance(2 * kTakeTimeout);
            changing.wait();
        }
    }

    bool changeEnded() { return changing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    bool othersServed() {
        std::future<void> served =
            std::async(std::launch::async, [&] { callMatcherAndDatabase(rig, "file://erased.db"); });
        const bool inTime =
            eventually([&] { return served.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        if (!inTime) clock.advance(2 * kTakeTimeout);
        served.wait();
        std::filesystem::remove("erased.db");
        return inTime;
    }

    TestClock clock;
    SensorRig rig{"sorvix-421"};
    std::future<PalStatus> changing;
};

INSTANTIATE_TEST_SUITE_P(, SilentEraseAfterReset,
                         testing::Values(EraseSilence{Command::UnloadPatch, 1}, EraseSilence{Command::SpiTransfer, 0},
                                         EraseSilence{Command::SpiTransfer, 1}, EraseSilence{Command::SpiTransfer, 2}),
                         nameOfEraseSilence);

TEST_P(SilentEraseAfterReset, HoldsUpNeitherTheMatcherNorTheDatabaseAndFails) {
    EXPECT_TRUE(othersServed()) << "the silent sensor held up the matcher and the database";
    EXPECT_FALSE(changeEnded()) << "the reset waits for its erase";
    EXPECT_TRUE(eventually([&] {
        clock.advance(kReturnTime);
        return changeEnded();
    }));
    EXPECT_NE(changing.get(), PAL_STATUS_SUCCESS);
    clock.setSpeed(1);
    EXPECT_FALSE(rig.device->owned());
}

TEST_P(SilentEraseAfterReset, EndsWhenTheSensorIsUnplugged) {
    rig.host.unplug();
    clock.setSpeed(1);
    EXPECT_TRUE(eventually([&] { return changeEnded(); })) << "the reset still waits for a sensor that has gone";
    EXPECT_NE(changing.get(), PAL_STATUS_SUCCESS);
}

}  // namespace
}  // namespace ksr::test
