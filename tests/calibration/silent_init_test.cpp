// A sensor that falls silent while it is being initialised holds up its own initialisation, and nothing else: the run
// waits for the reply in its state, the way calibration waits for its captures.
#include <gmock/gmock.h>

#include <future>

#include "scs/device/sensor_device.h"
#include "scs/security/channel.h"
#include "scs/sensor.h"
#include "tests/support/silent_rig.h"

namespace ksr::test {
namespace {

using sim::Command;

// A command of initialisation, by the profile and the place among such commands: 0 is the first that the sensor gets.
struct Silence {
    const char* profile;
    Command command;
    size_t skip;
    bool needed = true;  // the run cannot do without the reply
    sim::FaultKind kind = sim::FaultKind::Ignored;
    Owner owner = Owner::None;
    std::optional<Command> after;  // the commands are counted from the first such one on
};

std::string nameOfSilence(const testing::TestParamInfo<Silence>& info) {
    std::string name = std::string(info.param.profile) + "_at_command_" +
                       std::to_string(static_cast<int>(info.param.command)) + "_" + std::to_string(info.param.skip) +
                       (info.param.kind == sim::FaultKind::NoLines ? "_lines" : "") +
                       (info.param.owner == Owner::Restarted   ? "_restarted"
                        : info.param.owner == Owner::Replugged ? "_replugged"
                        : info.param.owner == Owner::JustTaken ? "_just_taken"
                                                               : "") +
                       (info.param.after ? "_after_" + std::to_string(static_cast<int>(*info.param.after)) : "");
    std::ranges::replace(name, '-', '_');
    return name;
}

class SilentInitialisationOf : public testing::TestWithParam<Silence>, public SilentRig {
protected:
    static constexpr Millis kUsualLinesTimeout = 2000;

    SilentInitialisationOf()
        : SilentRig(GetParam().profile, GetParam().command, GetParam().skip, GetParam().kind, GetParam().owner,
                    GetParam().after) {}
};

// The commands that initialisation sends itself, on each family and in each of its modes: the plain firmware, the one
// that locks, those that tell their security mode late, and Pelmo. The patches are the base patch before the first
// capture and after the last, and those that calibration loads and puts back; then a Tulmar's UID, and the
// wake-on-event set-up that follows calibration.
INSTANTIATE_TEST_SUITE_P(
    Families, SilentInitialisationOf,
    testing::Values(Silence{"sorvix-430", Command::GetVersion, 0}, Silence{"sorvix-430", Command::GetStartInfo, 0},
                    Silence{"sorvix-430", Command::GetVersion, 1}, Silence{"sorvix-421", Command::GetVersion, 0},
                    Silence{"sorvix-421", Command::GetStartInfo, 0}, Silence{"sorvix-421", Command::Lock, 0},
                    Silence{"sorvix-421", Command::GetVersion, 1}, Silence{"sorvix-440", Command::GetVersion, 0},
                    Silence{"sorvix-440", Command::GetStartInfo, 0}, Silence{"sorvix-440", Command::GetVersion, 1},
                    Silence{"sorvix-440", Command::GetVersion, 2}, Silence{"sorvix-460", Command::GetVersion, 1},
                    Silence{"tulmar", Command::GetVersion, 0}, Silence{"tulmar", Command::GetStartInfo, 0},
                    Silence{"tulmar-secure", Command::GetVersion, 1}, Silence{"pelmo-51", Command::GetVersion, 0},
                    Silence{"pelmo-51", Command::GetStartInfo, 0}, Silence{"pelmo-52", Command::GetVersion, 1},
                    Silence{"pelmo-53", Command::GetVersion, 1}, Silence{"sorvix-430", Command::Patch, 0},
                    Silence{"sorvix-430", Command::UnloadPatch, 3}, Silence{"sorvix-430", Command::Patch, 4},
                    Silence{"sorvix-421", Command::Patch, 0}, Silence{"tulmar", Command::Patch, 0},
                    Silence{"tulmar", Command::Patch, 4}, Silence{"pelmo-51", Command::InplacePatch, 0},
                    Silence{"pelmo-51", Command::UnloadPatch, 3}, Silence{"pelmo-51", Command::InplacePatch, 4},
                    Silence{"pelmo-53", Command::InplacePatch, 0}, Silence{"sorvix-430", Command::UnloadPatch, 1},
                    Silence{"sorvix-430", Command::Patch, 2}, Silence{"tulmar", Command::Patch, 2},
                    Silence{"pelmo-51", Command::UnloadPatch, 1}, Silence{"pelmo-51", Command::InplacePatch, 2},
                    Silence{"pelmo-53", Command::InplacePatch, 2}, Silence{"tulmar", Command::GetUid, 0, false},
                    Silence{"tulmar-secure", Command::GetUid, 0, false}, Silence{"sorvix-430", Command::WoeSetup, 0},
                    Silence{"sorvix-421", Command::WoeSetup, 0}, Silence{"tulmar", Command::WoeSetup, 0},
                    Silence{"tulmar-secure", Command::WoeSetup, 0}),
    nameOfSilence);

// The captures that initialisation takes itself: the module's coding pads, and the baseline after calibration (whose
// captures come between). Each is silent at its GET_PRINT, or sends none of its lines. Pads that tell nothing are no
// failure of theirs, but leave the module unknown, and the settings that follow cannot be chosen for it.
constexpr auto kNoLines = sim::FaultKind::NoLines;
INSTANTIATE_TEST_SUITE_P(
    Captures, SilentInitialisationOf,
    testing::Values(
        Silence{"sorvix-430", Command::GetPrint, 0}, Silence{"sorvix-430", Command::GetPrint, 0, true, kNoLines},
        Silence{"sorvix-430", Command::GetPrint, 6}, Silence{"sorvix-430", Command::GetPrint, 6, true, kNoLines},
        Silence{"sorvix-421", Command::GetPrint, 0}, Silence{"sorvix-421", Command::GetPrint, 0, true, kNoLines},
        Silence{"sorvix-421", Command::GetPrint, 6}, Silence{"sorvix-421", Command::GetPrint, 6, true, kNoLines},
        Silence{"tulmar", Command::GetPrint, 0}, Silence{"tulmar", Command::GetPrint, 0, true, kNoLines},
        Silence{"tulmar", Command::GetPrint, 6}, Silence{"tulmar", Command::GetPrint, 6, true, kNoLines},
        Silence{"tulmar-secure", Command::GetPrint, 0}, Silence{"tulmar-secure", Command::GetPrint, 0, true, kNoLines},
        Silence{"tulmar-secure", Command::GetPrint, 6}, Silence{"tulmar-secure", Command::GetPrint, 6, true, kNoLines},
        Silence{"pelmo-51", Command::GetPrint, 0}, Silence{"pelmo-51", Command::GetPrint, 0, true, kNoLines},
        Silence{"pelmo-51", Command::GetPrint, 3}, Silence{"pelmo-51", Command::GetPrint, 3, true, kNoLines},
        Silence{"pelmo-52", Command::GetPrint, 0}, Silence{"pelmo-52", Command::GetPrint, 0, true, kNoLines},
        Silence{"pelmo-52", Command::GetPrint, 3}, Silence{"pelmo-52", Command::GetPrint, 3, true, kNoLines},
        Silence{"pelmo-53", Command::GetPrint, 0}, Silence{"pelmo-53", Command::GetPrint, 0, true, kNoLines},
        Silence{"pelmo-53", Command::GetPrint, 3}, Silence{"pelmo-53", Command::GetPrint, 3, true, kNoLines}),
    nameOfSilence);

// The secure channel's set-up on each sensor that can have an owner: the two flights of a handshake, and the session
// that a certificate sensor is handed back when it comes back to a library that knows it. A run whose channel does not
// come up goes on, and ends with the sensor ready and unfit for use, which its ready event says.
constexpr auto kIgnored = sim::FaultKind::Ignored;
constexpr auto kRestarted = Owner::Restarted;
constexpr Silence kChannelSilences[] = {
    {"sorvix-421", Command::Handshake, 0, false, kIgnored, kRestarted},
    {"sorvix-421", Command::Handshake, 1, false, kIgnored, kRestarted},
    {"sorvix-440", Command::Handshake, 0, false, kIgnored, kRestarted},
    {"sorvix-440", Command::Handshake, 1, false, kIgnored, kRestarted},
    {"sorvix-460", Command::Handshake, 0, false, kIgnored, kRestarted},
    {"sorvix-460", Command::Handshake, 1, false, kIgnored, kRestarted},
    {"sorvix-440", Command::SessionSave, 0, false, kIgnored, Owner::Replugged},
    {"sorvix-460", Command::SessionSave, 0, false, kIgnored, Owner::Replugged},
};
INSTANTIATE_TEST_SUITE_P(Channel, SilentInitialisationOf, testing::ValuesIn(kChannelSilences), nameOfSilence);

// The flash's identification, which every family with a chip or a port for one asks first: its JEDEC id, and its
// legacy id where the first told nothing. A plain Sorvix or Tulmar asks in one exchange, a Pelmo reads it itself, and
// a secure sensor without its channel yet reads it over the fingerprint pipe under the flash patch.
constexpr Silence kFlashIdentificationSilences[] = {
    {"sorvix-430", Command::SpiTransfer, 0},      {"tulmar", Command::SpiTransfer, 0},
    {"pelmo-51", Command::SpiFlash, 0},           {"pelmo-51", Command::SpiFlash, 1},
    {"pelmo-52", Command::SpiFlash, 0},           {"pelmo-53", Command::SpiFlash, 0},
    {"sorvix-421", Command::SpiTransfer, 0},      {"sorvix-440", Command::SpiSlaveFastRead, 0},
    {"sorvix-460", Command::SpiSlaveFastRead, 0}, {"tulmar-secure", Command::SpiTransfer, 0},
};
INSTANTIATE_TEST_SUITE_P(FlashIdentification, SilentInitialisationOf, testing::ValuesIn(kFlashIdentificationSilences),
                         nameOfSilence);

// What a sensor whose owner was just taken is given: its certificate is asked for before the channel is up; then the
// last owner's flash is erased (a read of each block's first page, and where it is in use, the chip's or the block's
// erase), the key of the database's pages is wrapped, and the new table is written back (a read that tells whether
// the area is blank, its erase, and the table's pages).
constexpr auto kTaken = Owner::JustTaken;
constexpr Silence kNewOwnerSilences[] = {
    {"sorvix-440", Command::GetCertificate, 0, false, kIgnored, kTaken},
    {"sorvix-460", Command::GetCertificate, 0, false, kIgnored, kTaken},
    {"sorvix-421", Command::SpiSlaveFastRead, 0, false, kIgnored, kTaken, Command::Handshake},
    {"sorvix-440", Command::SpiSlaveFastRead, 0, false, kIgnored, kTaken, Command::Handshake},
    {"sorvix-460", Command::SpiSlaveFastRead, 0, false, kIgnored, kTaken, Command::Handshake},
    {"sorvix-421", Command::SpiTransfer, 0, false, kIgnored, kTaken, Command::Handshake},
    {"sorvix-440", Command::SignEncTemplateData, 0, true, kIgnored, kTaken},
    {"sorvix-460", Command::SignEncTemplateData, 0, true, kIgnored, kTaken},
    {"sorvix-421", Command::SpiSlaveFastRead, 0, true, kIgnored, kTaken, Command::SpiTransfer},
    {"sorvix-440", Command::SpiSlaveFastRead, 0, true, kIgnored, kTaken, Command::SignEncTemplateData},
    {"sorvix-460", Command::SpiSlaveFastRead, 0, true, kIgnored, kTaken, Command::SignEncTemplateData},
    {"sorvix-440", Command::SpiTransfer, 0, true, kIgnored, kTaken, Command::SignEncTemplateData},
    {"sorvix-460", Command::SpiTransfer, 0, true, kIgnored, kTaken, Command::SignEncTemplateData},
};
INSTANTIATE_TEST_SUITE_P(NewOwner, SilentInitialisationOf, testing::ValuesIn(kNewOwnerSilences), nameOfSilence);

TEST_P(SilentInitialisationOf, LeavesTheMatcherAndTheDatabaseServed) {
    EXPECT_TRUE(servesOthers()) << "the silent sensor held up the service thread";
    EXPECT_THAT(rig.events.ids(), testing::ElementsAre(KSR_EVENT_SENSOR_ATTACHED)) << "the run is still waiting";
}

// The reply has its time. Then the run goes on without it, or the transport, whose wait for the reply is as long, takes
// the sensor for lost, whichever notices first. A run that needs the reply then fails; one that can do without it does
// not. A GET_PRINT that is answered gives its lines their time from its reply, and a failed run is tried again after a
// while: the clock moves a second at a time, once the library has done what the last second made due.
TEST_P(SilentInitialisationOf, EndsWhenTheReplyIsOverdue) {
    const std::initializer_list<uint32_t> endings{KSR_EVENT_SENSOR_READY, KSR_EVENT_SENSOR_INIT_FAILED,
                                                  KSR_EVENT_SENSOR_DETACHED};
    const auto ended = [&] {
        const std::vector<uint32_t> heard = rig.events.ids();
        return std::ranges::find_first_of(heard, endings) != heard.end();
    };
    constexpr Millis kAnHour = 3'600'000;
    for (Millis passed = 0; passed < kAnHour && !ended(); passed += 1000) {
        clock.advance(1000);
        settleService(rig);
    }
    const EventRecorder::Heard heard = rig.events.await(endings);
    EXPECT_NE(heard.id, GetParam().needed ? KSR_EVENT_SENSOR_READY : KSR_EVENT_SENSOR_INIT_FAILED);
    if (GetParam().owner != Owner::None && heard.id == KSR_EVENT_SENSOR_READY) {
        EXPECT_EQ(heard.status, KSR_STATUS_SECURITY_FAILED) << "ready with a channel that never came up";
    }
}

TEST_P(SilentInitialisationOf, EndsWithoutAFailureWhenTheDeviceIsDetached) {
    EXPECT_TRUE(detachesQuietly());
    rig.library.stop();
    EXPECT_THAT(rig.events.ids(), testing::IsEmpty());
}

// A set-up that was given up half-way leaves nothing of its own: once the sensor answers again, the device that comes
// back shakes hands afresh, and its channel carries the commands.
class SilentChannelSetUp : public SilentInitialisationOf {};
INSTANTIATE_TEST_SUITE_P(Channel, SilentChannelSetUp, testing::ValuesIn(kChannelSilences), nameOfSilence);

TEST_P(SilentChannelSetUp, LeavesNothingHalfMadeWhenTheDeviceIsDetached) {
    ASSERT_TRUE(detachesQuietly());
    rig.device->clearFaults();
    rig.device->clearLog();
    rig.events.clear();
    ASSERT_OK(::ksrSensorSimulatePnPAction(rig.library.system, rig.host.path().c_str(), KSR_PNP_ARRIVAL));
    ASSERT_EQ(rig.awaitReady(), 0u);
    EXPECT_EQ(rig.device->count(Command::Handshake), 2u) << "a whole handshake, from its first flight";
    EXPECT_EQ(rig.device->count(Command::SessionSave), 0u);
    ASSERT_FALSE(rig.device->log().empty());
    EXPECT_TRUE(rig.device->log().back().secured) << "initialisation ends with a command through the channel";
}

// A shut-down while a flight or the session is out returns with the clock standing still, and the library that starts
// again brings the channel up from its first flight.
TEST_P(SilentChannelSetUp, LeavesNothingHalfMadeWhenTheLibraryStops) {
    ASSERT_TRUE(returns([&] { rig.library.stop(); }));
    rig.device->clearFaults();
    rig.device->clearLog();
    rig.events.clear();
    rig.library.start();
    ASSERT_OK(::ksrClientEventsAddCallback(rig.library.client, EventRecorder::record, &rig.events));
    ASSERT_EQ(rig.awaitReady(), 0u);
    EXPECT_EQ(rig.device->count(Command::Handshake), 2u) << "a whole handshake, from its first flight";
    ASSERT_FALSE(rig.device->log().empty());
    EXPECT_TRUE(rig.device->log().back().secured);
}

// A new owner's set-up that was given up half-way loses nothing: the settings keep the new owner's table until the
// flash has it, so the device that comes back once the sensor answers again erases what is left, writes the table, and
// carries the channel with the keys of that table. The copy and its mark are gone only then.
class SilentNewOwnerSetUp : public SilentInitialisationOf {
protected:
    // Once the sensor answers again, `comeBack` brings the device back.
    void expectTheNewOwnersTableWritten(const std::function<void()>& comeBack) {
        rig.device->clearFaults();
        rig.device->clearLog();
        rig.events.clear();
        comeBack();
        ASSERT_EQ(rig.awaitReady(), 0u);
        const std::string key = scsSensorIdentityKey(rig.device->profile().serial());
        EXPECT_TRUE(palRegReadBinary(key, "RAW").empty()) << "the table never reached the flash";
        EXPECT_TRUE(palRegReadBinary(key, "AfterTakeOwner").empty());
        ASSERT_FALSE(rig.device->log().empty());
        EXPECT_TRUE(rig.device->log().back().secured) << "initialisation ends with a command through the channel";
    }
};
INSTANTIATE_TEST_SUITE_P(NewOwner, SilentNewOwnerSetUp, testing::ValuesIn(kNewOwnerSilences), nameOfSilence);

TEST_P(SilentNewOwnerSetUp, LosesNoKeyWhenTheDeviceIsDetached) {
    ASSERT_TRUE(detachesQuietly());
    expectTheNewOwnersTableWritten(
        [&] { ASSERT_OK(::ksrSensorSimulatePnPAction(rig.library.system, rig.host.path().c_str(), KSR_PNP_ARRIVAL)); });
}

// A shut-down while initialisation awaits a task of several commands returns with the clock standing still, and the
// library that starts again initialises the sensor afresh: it comes up ready, and a new owner's table that was not yet
// on the flash is written then, from the copy that the settings kept.
class SilentTaskAtShutDown : public SilentNewOwnerSetUp {
protected:
    void startAgain() {
        rig.library.start();
        ASSERT_OK(::ksrClientEventsAddCallback(rig.library.client, EventRecorder::record, &rig.events));
    }

    // Once the sensor answers again, the library that starts comes up with it as a first start would.
    void expectReadyAfresh() {
        if (GetParam().owner == Owner::JustTaken) return expectTheNewOwnersTableWritten([&] { startAgain(); });
        rig.device->clearFaults();
        rig.device->clearLog();
        rig.events.clear();
        startAgain();
        const bool waitsForAnOwner = rig.device->profile().ownedMode != sim::SecurityMode::None;
        EXPECT_EQ(rig.awaitReady(), waitsForAnOwner ? KSR_STATUS_SENSOR_UNOWNED : 0u);
        EXPECT_GT(rig.device->count(GetParam().command), 0u) << "the run did not begin afresh";
    }
};
INSTANTIATE_TEST_SUITE_P(NewOwner, SilentTaskAtShutDown, testing::ValuesIn(kNewOwnerSilences), nameOfSilence);
INSTANTIATE_TEST_SUITE_P(FlashIdentification, SilentTaskAtShutDown, testing::ValuesIn(kFlashIdentificationSilences),
                         nameOfSilence);

// The sensor, silent only to the command that is out, still hears the session's closing alert.
TEST_P(SilentTaskAtShutDown, ReturnsAndTheNextStartInitialisesAfresh) {
    const bool established = rig.device->channelEstablished();
    ASSERT_TRUE(returns([&] { rig.library.stop(); })) << "the shut-down waited for the silent sensor";
    EXPECT_FALSE(established && rig.device->channelEstablished()) << "the sensor was not told that the session ended";
    expectReadyAfresh();
}

// Two runs given up in a row lose nothing either: a library that starts again while the sensor is still silent stops
// again at once.
TEST_P(SilentTaskAtShutDown, ReturnsAgainWhileTheSensorStaysSilent) {
    ASSERT_TRUE(returns([&] { rig.library.stop(); }));
    const size_t ignored = rig.device->ignored();
    startAgain();
    ASSERT_TRUE(eventually([&] { return rig.device->ignored() > ignored; }))
        << "the next run never reached the silence";
    clock.setSpeed(0);
    ASSERT_TRUE(returns([&] { rig.library.stop(); })) << "the second shut-down waited for the silent sensor";
    expectReadyAfresh();
}

// An LED event on a ready sensor that is silent to the event's own commands, its capture patch or its LED command,
// holds up only that event: the matcher and the database are served meanwhile, and the event's work ends when the reply
// is overdue.
class SilentLedEvent : public testing::TestWithParam<Silence> {
protected:
    static constexpr Millis kReplyTimeout = 15000;

    // The event on the open sensor, once the sensor has taken in the command that it never answers.
    std::future<PalStatus> lightUntilSilent() {
        rig.device->clearLog();
        rig.device->inject({.kind = GetParam().kind, .command = GetParam().command, .skip = GetParam().skip});
        std::future<PalStatus> lit =
            std::async(std::launch::async, [&] { return ::ksrSensorLEDSwipeAccepted(rig.sensor); });
        EXPECT_TRUE(eventually([&] { return rig.device->count(GetParam().command) == 1; }));
        return lit;
    }

    TestClock clock;
    SensorRig rig{GetParam().profile};
};

INSTANTIATE_TEST_SUITE_P(
    Families, SilentLedEvent,
    testing::Values(Silence{"sorvix-430", Command::Led, 0}, Silence{"sorvix-430", Command::Patch, 0},
                    Silence{"sorvix-421", Command::Led, 0}, Silence{"sorvix-440", Command::Led, 0},
                    Silence{"tulmar", Command::LedEx, 0}, Silence{"tulmar", Command::Patch, 0},
                    Silence{"tulmar-secure", Command::LedEx, 0}, Silence{"pelmo-51", Command::LedEx2, 0},
                    Silence{"pelmo-51", Command::InplacePatch, 0}, Silence{"pelmo-53", Command::LedEx2, 0}),
    nameOfSilence);

TEST_P(SilentLedEvent, HoldsUpNeitherTheMatcherNorTheDatabase) {
    rig.plugAndOpen();
    std::future<PalStatus> lit = lightUntilSilent();
    clock.setSpeed(0);

    EXPECT_TRUE(servesOthers(rig, clock)) << "the silent sensor held up the service thread";
    clock.advance(kReplyTimeout + 1);
    EXPECT_OK(lit.get());
}

// Nor does it hold up a shut-down for longer than the transport gives the silent sensor: the shut-down runs what is
// queued, the event's work too, and once the pipe's time-out has passed on the library's clock the sensor is given up
// and the shut-down ends. The library that starts again initialises the sensor afresh; an hour later the same holds,
// and then the LEDs light.
TEST_P(SilentLedEvent, HoldsUpNoShutDown) {
    // A Tulmar firmware takes LED_EX, a Pelmo LED_EX_2, any other LED.
    const sim::Profile& profile = rig.device->profile();
    const Command led = profile.family == sim::Family::Tulmar ? Command::LedEx
                        : profile.pelmo()                     ? Command::LedEx2
                                                              : Command::Led;
    const uint32_t ready = profile.ownedMode != sim::SecurityMode::None ? KSR_STATUS_SENSOR_UNOWNED : 0u;
    constexpr Millis kAnHour = 3'600'000;
    rig.plugAndOpen();
    for (const Millis later : {Millis{0}, kAnHour}) {
        clock.advance(later);
        std::future<PalStatus> lit = lightUntilSilent();
        ASSERT_TRUE(eventually([&] { return rig.host.transferStarted(sim::Pipe::Reply); }));
        clock.setSpeed(0);

        std::future<void> stopped = std::async(std::launch::async, [&] { rig.library.stop(); });
        clock.advance(rig.host.pipeTimeout(sim::Pipe::Reply) + 1);
        clock.setSpeed(1);
        EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the shut-down waited for the silent sensor beyond the transport's time; an hour later: "
            << (later != 0);
        stopped.wait();
        lit.wait();

        rig.device->clearFaults();
        rig.device->clearLog();
        ASSERT_EQ(rig.restart(), ready);
        EXPECT_GT(rig.device->count(Command::GetVersion), 0u) << "the sensor was not initialised afresh";
    }
    rig.device->clearLog();
    EXPECT_OK(::ksrSensorLEDSwipeAccepted(rig.sensor));
    EXPECT_TRUE(eventually([&] { return rig.device->count(led) == 1; })) << "the LEDs were never lit";
}

// A sensor that answers, if a little late, still gets an event that was asked for before the shut-down: what is queued
// then runs while the shut-down drains sensor control's queue. Here the capture patch is 500 ms late, well within its
// time-outs and the drain's 2 s, and the shut-down begins while the sensor has it.
class SlowLedEventAtShutDown : public testing::TestWithParam<Silence> {
protected:
    TestClock clock;
    SensorRig rig{GetParam().profile};
};

INSTANTIATE_TEST_SUITE_P(Families, SlowLedEventAtShutDown,
                         testing::Values(Silence{"sorvix-430", Command::Patch, 0}, Silence{"tulmar", Command::Patch, 0},
                                         Silence{"pelmo-51", Command::InplacePatch, 0}),
                         nameOfSilence);

TEST_P(SlowLedEventAtShutDown, StillReachesTheSensor) {
    constexpr Millis kLate = 500;
    const sim::Profile& profile = rig.device->profile();
    const Command led = profile.family == sim::Family::Tulmar ? Command::LedEx
                        : profile.pelmo()                     ? Command::LedEx2
                                                              : Command::Led;
    rig.plugAndOpen();
    rig.device->clearLog();
    rig.device->inject({.kind = sim::FaultKind::Delay, .command = GetParam().command, .value = kLate});
    std::future<PalStatus> lit = std::async(std::launch::async, [&] { return ::ksrSensorLEDIdle(rig.sensor); });
    ASSERT_TRUE(eventually([&] { return rig.device->count(GetParam().command) == 1; }));
    rig.library.stop();
    EXPECT_OK(lit.get());
    EXPECT_EQ(rig.device->count(led), 1u) << "the event asked for before the shut-down never reached the sensor";
}

// An LED event for a sensor that is being initialised again, here as it resumes, waits until the sensor is ready: it
// neither holds up the service thread nor comes between the run's commands. The sensor is slow to answer the run's
// first patch load, and the event comes meanwhile.
struct SlowPatch {
    const char* profile;
    Command patch;
    Command led;
};

std::string nameOfSlowPatch(const testing::TestParamInfo<SlowPatch>& info) {
    std::string name = info.param.profile;
    std::ranges::replace(name, '-', '_');
    return name;
}

class LedEventDuringInitialisation : public testing::TestWithParam<SlowPatch> {
protected:
    static constexpr Millis kLate = 1900;  // short of the reply's and the pipe's time-out

    TestClock clock;
    SensorRig rig{GetParam().profile};
};

INSTANTIATE_TEST_SUITE_P(Families, LedEventDuringInitialisation,
                         testing::Values(SlowPatch{"sorvix-430", Command::Patch, Command::Led},
                                         SlowPatch{"sorvix-421", Command::Patch, Command::Led},
                                         SlowPatch{"sorvix-440", Command::Patch, Command::Led},
                                         SlowPatch{"tulmar", Command::Patch, Command::LedEx},
                                         SlowPatch{"tulmar-secure", Command::Patch, Command::LedEx},
                                         SlowPatch{"pelmo-51", Command::InplacePatch, Command::LedEx2},
                                         SlowPatch{"pelmo-53", Command::InplacePatch, Command::LedEx2}),
                         nameOfSlowPatch);

TEST_P(LedEventDuringInitialisation, WaitsUntilTheSensorIsReady) {
    rig.plugAndOpen();
    rig.events.clear();
    rig.device->clearLog();
    rig.device->inject({.kind = sim::FaultKind::Delay, .command = GetParam().patch, .value = kLate});
    ASSERT_OK(::ksrSensorResumeFromSelectiveSuspend(rig.sensor));
    ASSERT_TRUE(eventually([&] { return rig.device->count(GetParam().patch) == 1; }));
    clock.setSpeed(0);
    const auto sent = [&] {
        return std::array{rig.device->count(Command::UnloadPatch), rig.device->count(GetParam().patch),
                          rig.device->count(GetParam().led)};
    };
    const auto sentBefore = sent();
    std::future<PalStatus> lit =
        std::async(std::launch::async, [&] { return ::ksrSensorLEDSwipeAccepted(rig.sensor); });
    std::future<void> settled = std::async(std::launch::async, [&] { settleService(rig); });
    const bool served = settled.wait_for(kPatience) == std::future_status::ready;
    EXPECT_TRUE(served) << "the LED event held up the service thread";
    if (!served) clock.setSpeed(1);  // so that the test can end
    settled.wait();
    EXPECT_EQ(sent(), sentBefore) << "the LED event sent its patch or its pattern while the run waited";

    const std::initializer_list<uint32_t> endings{KSR_EVENT_SENSOR_READY, KSR_EVENT_SENSOR_INIT_FAILED};
    const auto ended = [&] {
        const std::vector<uint32_t> heard = rig.events.ids();
        return std::ranges::find_first_of(heard, endings) != heard.end();
    };
    constexpr Millis kStep = 100;
    for (Millis passed = 0; passed < 60'000 && !ended(); passed += kStep) {
        clock.advance(kStep);
        settleService(rig);
    }
    clock.setSpeed(1);
    EXPECT_EQ(rig.events.await(endings).id, KSR_EVENT_SENSOR_READY);
    EXPECT_OK(lit.get());
    EXPECT_TRUE(eventually([&] { return rig.device->count(GetParam().led) == 1; })) << "the LEDs were never lit";
    // Once ready, the sensor gets nothing more until the next call: the pattern is the last that it got.
    const std::vector<sim::LoggedCommand> log = rig.device->log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().command, GetParam().led) << "the run's commands went on after the LEDs were lit";
}

}  // namespace
}  // namespace ksr::test

namespace ksr::test {
namespace {

// Each restart brings a sensor that stays silent back, and loses it again. The library gives it up after its retries,
// and says so, rather than restarting it for as long as it is plugged in.
//
// The clock stands still and moves on a second at a time, shorter than any wait of the library's, and only once the
// library has done what the last second made due. A restart is followed, before the clock moves again, by the new
// run's GET_VERSION: until then the device's retries are being carried over, for a few seconds only.
class SilentSensor : public testing::Test {
protected:
    static constexpr Millis kStep = 1000;

    // Moves the clock on by `duration`, a step at a time.
    void pass(Millis duration) {
        for (Millis passed = 0; passed < duration; passed += kStep) {
            const size_t restarts = rig.host.counts().restarts;
            clock.advance(kStep);
            settleService(rig);
            if (rig.host.counts().restarts != restarts) {
                ASSERT_TRUE(eventually([&] { return rig.device->count(Command::GetVersion) == restarts + 2; }))
                    << "no GET_VERSION after restart " << restarts + 1;
            }
        }
    }

    TestClock clock{0};
    SensorRig rig{"sorvix-430"};
};

TEST_F(SilentSensor, IsGivenUpAfterItsRetries) {
    rig.device->inject({.kind = sim::FaultKind::Ignored, .command = Command::GetVersion, .times = sim::Fault::kAlways});
    rig.host.plug(rig.device);
    ASSERT_TRUE(eventually([&] { return rig.device->count(Command::GetVersion) == 1; }));
    constexpr Millis kAnHour = 3'600'000;
    pass(kAnHour);

    constexpr size_t kRestarts = 6;
    EXPECT_EQ(rig.host.counts().restarts, kRestarts);
    EXPECT_EQ(rig.device->count(Command::GetVersion), kRestarts + 1) << "one initialisation, and one a restart";
    const std::vector<uint32_t> heard = rig.events.ids();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), KSR_EVENT_SENSOR_INIT_FAILED);
    EXPECT_EQ(std::ranges::count(heard, KSR_EVENT_SENSOR_READY), 0);
}

}  // namespace
}  // namespace ksr::test

namespace ksr::test {
namespace {

// The session ends while commands are still out to a sensor that has fallen silent to them, as when a shut-down comes
// after several items queued from other threads have each sent one. On every family whose sensor keeps a session. The
// sensor still hears the closing alert before the call returns, and each command that was out ends once, with a
// failure.
struct CommandsOut {
    const char* profile;
    size_t count;
};

std::string nameOfCommandsOut(const testing::TestParamInfo<CommandsOut>& info) {
    std::string name = std::string(info.param.profile) + "_" + std::to_string(info.param.count) + "_out";
    std::ranges::replace(name, '-', '_');
    return name;
}

class ClosingAlertBehindCommands : public testing::TestWithParam<CommandsOut> {
protected:
    OwnedSensorRig rig{GetParam().profile};
};

INSTANTIATE_TEST_SUITE_P(, ClosingAlertBehindCommands,
                         testing::Values(CommandsOut{"sorvix-421", 1}, CommandsOut{"sorvix-421", 3},
                                         CommandsOut{"sorvix-440", 1}, CommandsOut{"sorvix-440", 3},
                                         CommandsOut{"sorvix-460", 1}, CommandsOut{"sorvix-460", 3}),
                         nameOfCommandsOut);

TEST_P(ClosingAlertBehindCommands, ReachesTheSilentSensorAndEachEndsOnce) {
    ASSERT_TRUE(rig.device->channelEstablished());
    rig.device->clearLog();
    rig.device->inject(
        {.kind = sim::FaultKind::Ignored, .command = Command::GetStartInfo, .times = sim::Fault::kAlways});
    std::atomic<size_t> ended = 0;
    std::atomic<size_t> succeeded = 0;
    ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
    bool heardBeforeReturn = false;
    EXPECT_OK(scsOnDevice(sensor, [&](SensorDevice& device) -> PalStatus {
        for (size_t i = 0; i < GetParam().count; ++i) {
            PAL_TRY(scsDeviceTransfer(device, scsCommandAlloc(ScsWorkItemId::GetStartInfo), [&](auto reply) {
                        ++ended;
                        if (reply.ok()) ++succeeded;
                    }).status());
        }
        if (!eventually([&] { return rig.device->count(Command::GetStartInfo) == 1; })) return PAL_STATUS_TIMEOUT;
        scsSslClose(device, true);
        heardBeforeReturn = !rig.device->channelEstablished();
        return PAL_STATUS_SUCCESS;
    }));
    EXPECT_TRUE(heardBeforeReturn) << "the sensor was not told that the session ended";
    EXPECT_TRUE(eventually([&] { return ended == GetParam().count; })) << ended << " of the commands ended";
    EXPECT_EQ(succeeded, 0u);
    settleService(rig);
    EXPECT_EQ(ended, GetParam().count) << "a completion ran twice";
}

}  // namespace
}  // namespace ksr::test
