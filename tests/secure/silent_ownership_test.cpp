// A sensor that hangs in the command that changes its owner holds up only that change: the matcher and the database
// are served meanwhile, the change ends as a command that is not answered in time ends, and the sensor and the stored
// secrets are left as they were.
#include <atomic>
#include <future>
#include <thread>

#include "client/sensor.h"
#include "core/system.h"
#include "pal/settings.h"
#include "scs/client.h"
#include "scs/security/ownership.h"
#include "scs/sensor_settings.h"
#include "scs/subsystem.h"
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

// Initialisation sends the patch commands and flash exchanges too, when the sensor comes back after the change.
bool sentByTheChangeAlone(Command command) {
    return command != Command::Patch && command != Command::UnloadPatch && command != Command::SpiTransfer;
}

// The wait for TAKE_OWNERSHIP and TAKE_OWNERSHIP_EX, and the usual one for a command.
constexpr Millis kTakeTimeout = 120000;
constexpr Millis kCommandTimeout = 15000;
// The transport gives up on a reply after its pipes' time-out, and takes the sensor for lost. It is 90 s for the
// commands after which the sensor erases its flash, TAKE_OWNERSHIP_EX and RESET_OWNERSHIP.
constexpr Millis kUsualPipeTimeout = 2000;
constexpr Millis kOwnershipPipeTimeout = 90000;
// How long taking ownership waits for the sensor to come back after its reset.
constexpr Millis kReturnTime = 10000;
// A sensor that the library has taken for lost is restarted after this.
constexpr Millis kRetryPeriod = 5000;

// Returns once the pump's visit under way, if any, is over: then all that the event heard in it told of is done too.
void stepOver(const SensorRig& rig) { const std::lock_guard visitOver(*rig.library.system->pumpMutex); }

// A call that waits for the sensor to come back from its reset listens to sensor control's events meanwhile.
size_t listeners(const SensorRig& rig) {
    return ksrSafeGetSensor(rig.sensor)->client->scsClient->callbacks.get().size();
}

// Lets a held-up service go on, so that the test can end.
void expectServedMeanwhile(SensorRig& rig, TestClock& clock) {
    EXPECT_TRUE(othersServed(rig, [&] { clock.advance(2 * kTakeTimeout); }))
        << "the silent sensor held up the matcher and the database";
}

// Of a sensor that came up again as it was after a change that failed, and is open: an hour later it is still fit for
// use, and takes the same change, made with `command`.
void expectTakenAnHourLater(SensorRig& rig, TestClock& clock, Change change, Command command) {
    constexpr Millis kHour = 3600000;
    const bool take = change == Change::Take;
    rig.close();
    rig.open();
    rig.events.clear();
    clock.advance(kHour);
    EXPECT_EQ(securityInfoOf(rig).owned, take ? 0u : 1u);  // which the service answers after what came due in the hour
    EXPECT_THAT(rig.events.ids(), testing::IsEmpty()) << "the sensor was lost or initialised again meanwhile";
    rig.device->clearLog();
    // As for any change, the sensor may take longer to come back on a busy machine than the call waits; the ready
    // event tells either way.
    const PalStatus again = take ? ::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr)
                                 : ::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr);
    if (again != PAL_STATUS_TIMEOUT) {
        EXPECT_OK(again);
    }
    EXPECT_EQ(rig.device->count(command), 1u);
    EXPECT_EQ(rig.awaitReady(), take ? 0u : KSR_STATUS_SENSOR_UNOWNED);
    EXPECT_EQ(rig.device->owned(), take);
}

class SilentOwnerChange : public testing::TestWithParam<Silence> {
protected:
    SilentOwnerChange() {
        rig.plugAndOpen();
        if (GetParam().change == Change::Reset) takeOwnership(rig);
        rig.events.clear();
        listening = listeners(rig);
        usualReplyTimeout = rig.host.pipeTimeout(sim::Pipe::Reply);
        rig.device->clearLog();
        rig.device->inject({.kind = sim::FaultKind::Ignored, .command = GetParam().command});
        changing = std::async(std::launch::async, [&] {
            return GetParam().change == Change::Take ? ::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr)
                                                     : ::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr);
        });
        // Only once the command is out does the clock stop: the pauses between flash exchanges before it are timed.
        EXPECT_TRUE(eventually([&] { return rig.device->count(GetParam().command) == 1; }));
        // And so has the wait for its reply, whose time-out the test passes: the library reads the reply only once the
        // command is written, and a wait that began after a jump of the clock would not see the jump.
        EXPECT_TRUE(eventually([&] { return rig.host.transferStarted(sim::Pipe::Reply); }));
        clock.setSpeed(0);  // from here on, nothing that the library waits for runs out by itself
    }

    ~SilentOwnerChange() override {
        clock.setSpeed(1);
        if (changing.valid()) {
            clock.advance(2 * kTakeTimeout);
            changing.wait();
        }
    }

    bool changeEnded() { return changing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

    void expectOthersServed() { expectServedMeanwhile(rig, clock); }

    // Moves the clock on until the change has ended. `meanwhile` runs once the first time-out has passed.
    // Moves the clock past every time-out of the change, each only once the library has done what must come before it,
    // and then lets it run: the sensor comes back and is initialised, which no jump of the clock may cut short.
    void runOutTheTimeOuts(const std::function<void()>& meanwhile = [] {}) {
        clock.advance(GetParam().givesUpAfter + 1);
        // Where the transport gives up first, the library takes the sensor for lost and ends the waiting command with
        // it; where the command's own time-out runs out first, the change ends with that. Only once the library has
        // done so may the clock pass the other end too, or the two would be told apart by the order of what the pump
        // finds.
        if (GetParam().status == PAL_STATUS_SENSOR_NOT_FOUND) {
            rig.events.await({KSR_EVENT_SENSOR_DETACHED});
        } else {
            EXPECT_TRUE(eventually([&] { return changeEnded(); }));
        }
        meanwhile();
        // A take then waits for the sensor to come back from its reset: the clock may pass that wait once it has begun.
        if (GetParam().change == Change::Take) {
            EXPECT_TRUE(eventually([&] { return listeners(rig) == listening + 1; })) << "no wait for the sensor";
        }
        clock.advance(kOwnershipPipeTimeout);  // the transport gives up on what it still waits for
        if (GetParam().status == PAL_STATUS_TIMEOUT) {
            // Only now is the sensor lost. Once the library has set it aside, the clock may pass the wait for its
            // restart.
            rig.events.await({KSR_EVENT_SENSOR_DETACHED});
            stepOver(rig);
            clock.advance(kRetryPeriod);
        }
        clock.setSpeed(1);
    }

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
    size_t listening = 0;
    std::future<PalStatus> changing;
};

// When the sensor takes an owner, the pipes' time-out runs out before the wait for the reply: on 4.21 the usual one,
// which taking ownership leaves as it is. So it does for the patch loads and GET_OWNERSHIP_INFO before the command that
// makes the change, which go out with the usual pipes. The first six are silent at that command.
const Silence kSilences[] = {
    Silence{"sorvix-421", Change::Take, Command::TakeOwnership, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
    Silence{"sorvix-440", Change::Take, Command::TakeOwnershipEx, kOwnershipPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
    Silence{"sorvix-460", Change::Take, Command::TakeOwnershipEx, kOwnershipPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND},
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
    Silence{"sorvix-421", Change::Take, Command::GetOwnershipInfo, kUsualPipeTimeout, PAL_STATUS_SENSOR_NOT_FOUND}};
constexpr size_t kSilentAtTheChange = 6;

INSTANTIATE_TEST_SUITE_P(, SilentOwnerChange, testing::ValuesIn(kSilences), nameOfSilence);

// An owned 4.40 or 4.60 keeps the header that it gave the ownership patch in its flash: the reset's first flash writes.
// A failed store costs only the header, but one that the transport gave up on has lost the sensor: the reset goes no
// further, and the sensor keeps its owner, whether or not the library had taken in the loss before it would have sent
// RESET_OWNERSHIP.
class SilentSlotRecordWrite : public SilentOwnerChange {};

INSTANTIATE_TEST_SUITE_P(, SilentSlotRecordWrite,
                         testing::Values(Silence{"sorvix-440", Change::Reset, Command::SpiTransfer, kUsualPipeTimeout,
                                                 PAL_STATUS_SENSOR_NOT_FOUND},
                                         Silence{"sorvix-460", Change::Reset, Command::SpiTransfer, kUsualPipeTimeout,
                                                 PAL_STATUS_SENSOR_NOT_FOUND}),
                         nameOfSilence);

TEST_P(SilentSlotRecordWrite, HoldsUpNeitherTheMatcherNorTheDatabaseAndSendsNoReset) {
    expectOthersServed();
    EXPECT_FALSE(changeEnded()) << "the change waits for its store";
    runOutTheTimeOuts([&] { expectOthersServed(); });
    EXPECT_TRUE(eventually([&] { return changeEnded(); }));
    EXPECT_STATUS(PAL_STATUS_SENSOR_NOT_FOUND, changing.get());
    EXPECT_EQ(rig.device->count(Command::ResetOwnership), 0u);
    EXPECT_TRUE(rig.device->owned());
    EXPECT_EQ(rig.awaitReady(), 0u);
}

// The store's reply fails while the host reports no loss at all: the order in which the library would otherwise learn
// of the loss only after it had sent the reset, held for good.
TEST_P(SilentSlotRecordWrite, SendsNoResetBeforeTheLossIsReported) {
    ASSERT_TRUE(rig.host.endWaiting(sim::Pipe::Reply, sim::TransferStatus::Aborted));
    clock.setSpeed(1);
    EXPECT_TRUE(eventually([&] { return changeEnded(); }));
    EXPECT_STATUS(PAL_STATUS_SENSOR_NOT_FOUND, changing.get());
    EXPECT_EQ(rig.device->count(Command::ResetOwnership), 0u)
        << "the reset went on after the store had lost the sensor";
    EXPECT_TRUE(rig.device->owned());
}

// However the library learns of it first: from the store's own failure, or from the detach that the host reports
// while the store is out.
TEST_P(SilentSlotRecordWrite, EndsAsLostWhenTheSensorIsUnplugged) {
    rig.host.unplug();
    clock.setSpeed(1);
    EXPECT_TRUE(eventually([&] { return changeEnded(); })) << "the change still waits for a sensor that has gone";
    EXPECT_STATUS(PAL_STATUS_SENSOR_NOT_FOUND, changing.get());
    EXPECT_EQ(rig.device->count(Command::ResetOwnership), 0u);
    rig.host.replug();
    EXPECT_EQ(rig.awaitReady(), 0u);
    EXPECT_TRUE(rig.device->owned());
}

TEST_P(SilentOwnerChange, HoldsUpNeitherTheMatcherNorTheDatabaseAndTimesOut) {
    expectOthersServed();
    EXPECT_FALSE(changeEnded()) << "the change waits for its reply";

    // The reset that follows a change goes out behind the command that was never answered. It too leaves the rest of
    // the library served.
    runOutTheTimeOuts([&] { expectOthersServed(); });
    EXPECT_EQ(rig.awaitReady(), GetParam().change == Change::Take ? KSR_STATUS_SENSOR_UNOWNED : 0u);
    EXPECT_TRUE(eventually([&] { return changeEnded(); }));
    EXPECT_STATUS(GetParam().status, changing.get());
    if (sentByTheChangeAlone(GetParam().command)) {
        EXPECT_EQ(rig.device->count(GetParam().command), 1u) << "no second try";
    }
    expectNothingHalfDone();
}

// A change that timed out leaves a sensor that comes up again as it was, stays fit for use, and takes the same change
// once it answers: here an hour later.
class SilentOwnerChangeThenAnother : public SilentOwnerChange {};

INSTANTIATE_TEST_SUITE_P(, SilentOwnerChangeThenAnother, testing::ValuesIn(kSilences, kSilences + kSilentAtTheChange),
                         nameOfSilence);

TEST_P(SilentOwnerChangeThenAnother, AnHourLaterTheSensorIsReadyAndTakesTheChange) {
    runOutTheTimeOuts();
    EXPECT_EQ(rig.awaitReady(), GetParam().change == Change::Take ? KSR_STATUS_SENSOR_UNOWNED : 0u);
    EXPECT_TRUE(eventually([&] { return changeEnded(); }));
    EXPECT_STATUS(GetParam().status, changing.get());
    expectTakenAnHourLater(rig, clock, GetParam().change, GetParam().command);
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

// A change whose caller gives up while a command before the one that makes the change is still out (a sensor that is
// slow to answer it, or an item that waits in place) goes no further once the sensor answers: the caller was told that
// it failed, so the sensor and the settings stay as they were. The caller then resets the sensor, as after any change
// that ran out, and an hour later the sensor is ready as before and takes the same change.
struct CalledOff {
    const char* profile;
    Change change;
    Command slow;     // a command of the preparation, the first of its kind
    Command command;  // the one that makes the change
};

// For a row that names a profile, a change and the command that is slow in it.
template <class Row>
std::string nameOfSlowChange(const testing::TestParamInfo<Row>& info) {
    std::string name = std::string(info.param.profile) + (info.param.change == Change::Take ? "_taken_" : "_reset_") +
                       nameOf(info.param.slow);
    std::ranges::replace(name, '-', '_');
    return name;
}

class CalledOffOwnerChange : public testing::TestWithParam<CalledOff> {
protected:
    // Short of the pipes' time-out, so that the transport waits for it.
    static constexpr Millis kLate = 1500;

    ~CalledOffOwnerChange() override { clock.setSpeed(1); }

    bool take() const { return GetParam().change == Change::Take; }

    TestClock clock;
    SensorRig rig{GetParam().profile};
};

// The ownership patch's load of 4.40 and 4.60 in security mode 5 keeps its header in a slot record on the flash, which
// the reset's preparation writes with SPI_TRANSFER.
INSTANTIATE_TEST_SUITE_P(
    , CalledOffOwnerChange,
    testing::Values(CalledOff{"sorvix-421", Change::Take, Command::Patch, Command::TakeOwnership},
                    CalledOff{"sorvix-440", Change::Take, Command::Patch, Command::TakeOwnershipEx},
                    CalledOff{"sorvix-460", Change::Take, Command::Patch, Command::TakeOwnershipEx},
                    CalledOff{"sorvix-421", Change::Reset, Command::Patch, Command::ResetOwnership},
                    CalledOff{"sorvix-440", Change::Reset, Command::Patch, Command::ResetOwnership},
                    CalledOff{"sorvix-460", Change::Reset, Command::Patch, Command::ResetOwnership},
                    CalledOff{"sorvix-440", Change::Reset, Command::SpiTransfer, Command::ResetOwnership},
                    CalledOff{"sorvix-460", Change::Reset, Command::SpiTransfer, Command::ResetOwnership}),
    nameOfSlowChange<CalledOff>);

TEST_P(CalledOffOwnerChange, LeavesTheSensorAsItWasAndAnHourLaterTakesTheChange) {
    rig.plugAndOpen();
    if (!take()) takeOwnership(rig);
    const std::string key = settingsKeyOf(rig);
    const SecretBytes backup = palRegReadBinary(key, "RAW");
    const SecretBytes afterTake = palRegReadBinary(key, "AfterTakeOwner");
    rig.events.clear();
    rig.device->clearLog();
    rig.device->inject({.kind = sim::FaultKind::Delay, .command = GetParam().slow, .value = kLate});

    ScsSensor& sensor = scsOf(rig);
    std::promise<PalStatus> ended;
    const Completion<> done = [&ended](PalStatus status) { ended.set_value(status); };
    const WorkItemPtr change = take() ? scsSensorTakeOwnership(sensor, {.ownerKey = ByteView(kOwnerKeyBytes)}, done)
                                      : scsSensorResetOwnership(sensor, ByteView(kOwnerKeyBytes), done);
    ASSERT_TRUE(eventually([&] { return rig.device->count(GetParam().slow) == 1; }));
    clock.setSpeed(0);
    scsSensorCallOffOwnerChange(sensor, *change);
    // The sensor answers, and whatever waits for the library's clock may go on: a write to the flash in place pauses.
    clock.setSpeed(1);
    std::future<PalStatus> outcome = ended.get_future();
    ASSERT_EQ(outcome.wait_for(kPatience), std::future_status::ready) << "the change never ended";
    clock.setSpeed(0);
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, outcome.get());
    EXPECT_TRUE(servesOthers(rig, clock));

    EXPECT_EQ(rig.device->count(GetParam().command), 0u) << "the change went on after its caller had given up";
    EXPECT_EQ(rig.device->owned(), !take());
    EXPECT_EQ(palRegReadBinary(key, "RAW"), backup);
    EXPECT_EQ(palRegReadBinary(key, "AfterTakeOwner"), afterTake);

    ASSERT_OK(scsSensorResetAfterOwnerChange(sensor));
    EXPECT_EQ(rig.awaitReady(), take() ? KSR_STATUS_SENSOR_UNOWNED : 0u);
    expectTakenAnHourLater(rig, clock, GetParam().change, GetParam().command);
}

// A change whose caller gives up once the sensor has its command: the sensor changes all the same, so the change waits
// for the command's own end and concludes what the sensor did in full. A take keeps the keys that the sensor gave, the
// backup and the mark; a reset erases what it erases. The sensor then comes up changed, with a secure channel that the
// kept keys bring up, and does so again an hour later.
struct LateCommand {
    const char* profile;
    Change change;
    Command slow;                                 // its reply comes late, short of the pipes' time-out
    Millis late;                                  // by so much
    std::optional<Command> after = std::nullopt;  // the slow command is the first of its kind after such a one
    size_t before = 0;                            // such commands that the change sends before it
};

class CalledOffOnceSent : public testing::TestWithParam<LateCommand> {
protected:
    ~CalledOffOnceSent() override { clock.setSpeed(1); }

    bool take() const { return GetParam().change == Change::Take; }

    TestClock clock;
    SensorRig rig{GetParam().profile};
};

// On 4.21 the pipes keep their usual 2 s for the take, and have 90 s for the reset; 4.40 and 4.60 have 90 s for both.
// The last row is late in the reset's erase, which follows RESET_OWNERSHIP's reply.
INSTANTIATE_TEST_SUITE_P(, CalledOffOnceSent,
                         testing::Values(LateCommand{"sorvix-421", Change::Take, Command::TakeOwnership, 1500},
                                         LateCommand{"sorvix-440", Change::Take, Command::TakeOwnershipEx, 60000},
                                         LateCommand{"sorvix-460", Change::Take, Command::TakeOwnershipEx, 60000},
                                         LateCommand{"sorvix-421", Change::Reset, Command::ResetOwnership, 10000},
                                         LateCommand{"sorvix-440", Change::Reset, Command::ResetOwnership, 10000},
                                         LateCommand{"sorvix-460", Change::Reset, Command::ResetOwnership, 10000},
                                         LateCommand{"sorvix-421", Change::Reset, Command::UnloadPatch, 1500,
                                                     Command::ResetOwnership, 1}),
                         nameOfSlowChange<LateCommand>);

TEST_P(CalledOffOnceSent, ConcludesWhatTheSensorDidAndAnHourLaterSpeaksToIt) {
    rig.plugAndOpen();
    if (!take()) takeOwnership(rig);
    const std::string key = settingsKeyOf(rig);
    rig.events.clear();
    rig.device->clearLog();
    rig.device->inject({.kind = sim::FaultKind::Delay,
                        .command = GetParam().slow,
                        .value = GetParam().late,
                        .after = GetParam().after});

    ScsSensor& sensor = scsOf(rig);
    ASSERT_OK(scsSensorDisableResetRecovery(sensor, true));  // as the exported calls do: it comes back changed
    std::promise<PalStatus> ended;
    const Completion<> done = [&ended](PalStatus status) { ended.set_value(status); };
    const WorkItemPtr change = take() ? scsSensorTakeOwnership(sensor, {.ownerKey = ByteView(kOwnerKeyBytes)}, done)
                                      : scsSensorResetOwnership(sensor, ByteView(kOwnerKeyBytes), done);
    // The sensor has the command, and the transport counts the reply's time-out from before the clock stops.
    ASSERT_TRUE(eventually([&] { return rig.device->count(GetParam().slow) == GetParam().before + 1; }));
    ASSERT_TRUE(eventually([&] { return rig.host.transferStarted(sim::Pipe::Reply); }));
    clock.setSpeed(0);
    scsSensorCallOffOwnerChange(sensor, *change);
    settleService(rig);
    std::future<PalStatus> outcome = ended.get_future();
    EXPECT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the change ended before the sensor answered";
    EXPECT_TRUE(servesOthers(rig, clock)) << "the change held up the service while it waited";

    clock.setSpeed(0);
    clock.advance(GetParam().late);  // the reply is due, and the pipes' time-out not yet passed
    clock.setSpeed(1);
    ASSERT_EQ(outcome.wait_for(kPatience), std::future_status::ready) << "the change never ended";
    EXPECT_OK(outcome.get());
    EXPECT_EQ(rig.device->owned(), take());
    if (take()) {
        EXPECT_FALSE(palRegReadBinary(key, "RAW").empty()) << "no backup of the new owner's table";
        EXPECT_EQ(palRegReadBinary(key, "AfterTakeOwner"), SecretBytes{1});
    }

    // The library speaks to the sensor with what it kept: the channel comes up at the initialisation after the reset,
    // and again after a replug an hour later.
    ASSERT_OK(scsSensorResetAfterOwnerChange(sensor));
    const uint32_t ready = take() ? 0u : KSR_STATUS_SENSOR_UNOWNED;
    EXPECT_EQ(rig.awaitReady(), ready);
    rig.close();
    rig.open();
    EXPECT_EQ(securityInfoOf(rig).channelEstablished, take() ? 1u : 0u);
    rig.close();
    clock.advance(3600000);
    rig.events.clear();
    rig.host.unplug();
    rig.events.await(KSR_EVENT_SENSOR_DETACHED);
    rig.host.replug();
    EXPECT_EQ(rig.awaitReady(), ready);
    rig.open();
    const KsrSecurityInfo info = securityInfoOf(rig);
    EXPECT_EQ(info.owned, take() ? 1u : 0u);
    EXPECT_EQ(info.channelEstablished, take() ? 1u : 0u);
}

// The same through the exported calls, which are told how the change ended: their wait runs out while the sensor has
// the command, because the change stood in the queue for most of it, and the reply then comes within the command's own
// time. A take keeps what the sensor gave, and the sensor comes back owned; a reset leaves it without an owner.
struct GivenUp {
    const char* profile;
    Change change;
    Command slow;         // the command that makes the change
    Millis late;          // its reply, short of the pipes' time-out and of the command's own
    bool pauses = false;  // its preparation pauses between flash writes, and so runs on the running clock
};

// Forwards to the test's clock, and counts the reads that one thread makes. A wait reads the clock as it begins, and
// again at each short real-time slice while the clock stands still: reads seen after a point show that a wait that
// thread began after it is under way, and that a jump of the clock counts against it.
class WatchedClock final : public Clock {
public:
    explicit WatchedClock(TestClock& clock) : clock_(clock) { palClockReplace(this); }

    Millis milliseconds() override {
        if (std::this_thread::get_id() == watched_.load()) ++reads_;
        return clock_.milliseconds();
    }
    uint32_t secondsSince1970() override { return clock_.secondsSince1970(); }

    void watchThisThread() { watched_ = std::this_thread::get_id(); }
    size_t reads() const { return reads_; }

private:
    TestClock& clock_;
    std::atomic<std::thread::id> watched_;
    std::atomic<size_t> reads_ = 0;
};

class GivenUpOnceSent : public testing::TestWithParam<GivenUp> {
protected:
    ~GivenUpOnceSent() override { clock.setSpeed(1); }

    bool take() const { return GetParam().change == Change::Take; }

    // The change of sensor control, once the exported call has handed it over.
    WorkItemPtr change() const {
        const ScsWorkItemId id = take() ? ScsWorkItemId::TakeOwnership : ScsWorkItemId::ResetOwnership;
        for (const WorkItemPtr& item : rig.library.system->scs->queue.snapshot()) {
            if (item->is(id)) return item;
        }
        return nullptr;
    }

    TestClock clock;
    WatchedClock watched{clock};
    SensorRig rig{GetParam().profile};
};

// The caller waits 120 s for a take and 60 s for a reset. 4.21 takes its owner with the usual pipes of 2 s.
INSTANTIATE_TEST_SUITE_P(, GivenUpOnceSent,
                         testing::Values(GivenUp{"sorvix-421", Change::Take, Command::TakeOwnership, 1500},
                                         GivenUp{"sorvix-440", Change::Take, Command::TakeOwnershipEx, 60000},
                                         GivenUp{"sorvix-460", Change::Take, Command::TakeOwnershipEx, 60000},
                                         GivenUp{"sorvix-421", Change::Reset, Command::ResetOwnership, 10000},
                                         GivenUp{"sorvix-440", Change::Reset, Command::ResetOwnership, 10000, true},
                                         GivenUp{"sorvix-460", Change::Reset, Command::ResetOwnership, 10000, true}),
                         nameOfSlowChange<GivenUp>);

TEST_P(GivenUpOnceSent, TheCallHearsHowTheChangeEnded) {
    const Millis patience = take() ? kTakeTimeout : 60000;
    rig.plugAndOpen();
    if (!take()) takeOwnership(rig);
    rig.events.clear();
    rig.device->clearLog();
    rig.device->inject({.kind = sim::FaultKind::Delay, .command = GetParam().slow, .value = GetParam().late});
    const auto advanceTo = [&](Millis time) { clock.advance(std::max<Millis>(time - clock.milliseconds(), 0)); };

    // The caller's wait begins while the service is held, and most of it passes before the change is taken up.
    clock.setSpeed(0);
    std::unique_lock held(*rig.library.system->pumpMutex);
    std::future<PalStatus> changing = std::async(std::launch::async, [&] {
        watched.watchThisThread();
        return take() ? ::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr)
                      : ::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr);
    });
    ASSERT_TRUE(eventually([&] { return !rig.library.system->apiQueue.snapshot().empty(); }));
    const size_t readsBeforeTheWait = watched.reads();
    ASSERT_TRUE(eventually([&] { return watched.reads() >= readsBeforeTheWait + 3; }));
    const Millis givesUpAt = clock.milliseconds() + patience;
    clock.advance(patience - GetParam().late / 2);
    if (GetParam().pauses) clock.setSpeed(1);
    held.unlock();

    ASSERT_TRUE(eventually([&] { return rig.device->count(GetParam().slow) == 1; }));
    ASSERT_TRUE(eventually([&] { return rig.host.transferStarted(sim::Pipe::Reply); }));
    clock.setSpeed(0);
    const Millis sentBy = clock.milliseconds();
    ASSERT_LT(sentBy, givesUpAt) << "the preparation outlasted the caller";
    advanceTo(givesUpAt + 1);  // the caller gives up, and calls the change off
    ASSERT_TRUE(eventually([&] {
        const WorkItemPtr item = change();
        return item && item->cancelCode().has_value();
    }));
    advanceTo(sentBy + GetParam().late);  // the reply is due
    clock.setSpeed(1);

    ASSERT_EQ(changing.wait_for(kPatience), std::future_status::ready) << "the call never returned";
    const PalStatus status = changing.get();
    EXPECT_EQ(rig.device->owned(), take());
    // A take waits for the sensor to come back from its reset on the real clock, and a busy machine may outlast that;
    // a take that was given up answers the same, so a take row tells the two apart by the sensor's return alone.
    if (!take() || status != PAL_STATUS_TIMEOUT) {
        EXPECT_OK(status) << "the change happened";
    }
    EXPECT_EQ(rig.awaitReady(), take() ? 0u : KSR_STATUS_SENSOR_UNOWNED);
    if (take()) {
        rig.close();
        rig.open();
        EXPECT_EQ(securityInfoOf(rig).channelEstablished, 1u) << "the keys that the sensor gave were not kept";
    }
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
    const size_t listening = listeners(rig);
    rig.device->inject({.kind = sim::FaultKind::Ignored, .command = GetParam().command});
    const auto setOwner = [&] { return ::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr); };
    std::future<PalStatus> first = std::async(std::launch::async, setOwner);
    ASSERT_TRUE(eventually([&] { return rig.device->count(GetParam().command) == 1; }));
    clock.setSpeed(0);
    std::future<PalStatus> lit =
        std::async(std::launch::async, [&] { return ::ksrSensorLEDSwipeAccepted(rig.sensor); });
    std::future<PalStatus> second = std::async(std::launch::async, setOwner);

    const auto ended = [](std::future<PalStatus>& call) {
        return call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    const auto queued = [&](ScsWorkItemId id) {
        return std::ranges::count_if(rig.library.system->scs->queue.snapshot(),
                                     [id](const WorkItemPtr& item) { return item->is(id); });
    };
    // Behind the first wait the LED event's item and the second change's.
    EXPECT_TRUE(eventually(
        [&] { return queued(ScsWorkItemId::LedIdentifyAccepted) == 1 && queued(ScsWorkItemId::TakeOwnership) == 2; }));
    // The transport gives up on the silent command, the library takes the sensor for lost, and what waited behind the
    // first change finds no sensor. Each change then waits for the sensor to come back from a reset.
    clock.advance(GetParam().givesUpAfter + 1);
    EXPECT_TRUE(eventually([&] { return listeners(rig) == listening + 2; })) << "the changes do not both wait";
    // Past those waits, and past the one before the lost sensor is restarted. It is then initialised on the running
    // clock.
    clock.advance(kReturnTime);
    clock.setSpeed(1);
    const bool allEnded = eventually([&] { return ended(first) && ended(lit) && ended(second); });
    EXPECT_TRUE(allEnded) << "first " << ended(first) << ", LED event " << ended(lit) << ", second " << ended(second);
    if (!allEnded) clock.advance(10 * kTakeTimeout);  // so that the test can end
    EXPECT_STATUS(GetParam().status, first.get());
    EXPECT_OK(lit.get());
    EXPECT_NE(second.get(), PAL_STATUS_SUCCESS);
    EXPECT_EQ(rig.awaitReady(), KSR_STATUS_SENSOR_UNOWNED);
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
// patch, enables writing, erases the chip and polls its status. One on its last owner keeps that owner, and the host
// erases the database area alone, a block at a time. A sensor silent at one of these commands holds up that reset
// alone, and the reset fails once the transport gives up on the reply; the owner is gone, or stays, all the same.
struct EraseSilence {
    Command command;
    size_t skip;             // such commands that the reset sends before it
    bool lastOwner = false;  // the sensor answers the reset that it has no further owner to give
};

std::string nameOfEraseSilence(const testing::TestParamInfo<EraseSilence>& info) {
    return std::string(info.param.lastOwner ? "LastOwner_" : "") + nameOf(info.param.command) + "_" +
           std::to_string(info.param.skip);
}

class SilentEraseAfterReset : public testing::TestWithParam<EraseSilence> {
protected:
    SilentEraseAfterReset() {
        rig.plugAndOpen();
        takeOwnership(rig);
        rig.events.clear();
        rig.device->clearLog();
        if (GetParam().lastOwner) {
            rig.device->inject({.kind = sim::FaultKind::ErrorStatus,
                                .command = Command::ResetOwnership,
                                .status = sim::Status::NoOwnershipLeft});
        }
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

    TestClock clock;
    SensorRig rig{"sorvix-421"};
    std::future<PalStatus> changing;
};

INSTANTIATE_TEST_SUITE_P(
    , SilentEraseAfterReset,
    // On its last owner: the erase's first write enable, and its fifth command, in the second block.
    testing::Values(EraseSilence{Command::UnloadPatch, 1}, EraseSilence{Command::SpiTransfer, 0},
                    EraseSilence{Command::SpiTransfer, 1}, EraseSilence{Command::SpiTransfer, 2},
                    EraseSilence{Command::SpiTransfer, 0, true}, EraseSilence{Command::SpiTransfer, 4, true}),
    nameOfEraseSilence);

TEST_P(SilentEraseAfterReset, HoldsUpNeitherTheMatcherNorTheDatabaseAndFails) {
    expectServedMeanwhile(rig, clock);
    EXPECT_FALSE(changeEnded()) << "the reset waits for its erase";
    EXPECT_TRUE(eventually([&] {
        clock.advance(kReturnTime);
        return changeEnded();
    }));
    EXPECT_NE(changing.get(), PAL_STATUS_SUCCESS);
    clock.setSpeed(1);
    EXPECT_EQ(rig.device->owned(), GetParam().lastOwner);
}

TEST_P(SilentEraseAfterReset, EndsWhenTheSensorIsUnplugged) {
    rig.host.unplug();
    clock.setSpeed(1);
    EXPECT_TRUE(eventually([&] { return changeEnded(); })) << "the reset still waits for a sensor that has gone";
    EXPECT_NE(changing.get(), PAL_STATUS_SUCCESS);
}

}  // namespace
}  // namespace ksr::test
