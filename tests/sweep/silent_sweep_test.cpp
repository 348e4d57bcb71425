// A sensor may fall silent at any command of its initialisation or of a change of its owner, and wherever it does, it
// holds up only what it is doing: a matcher call and a call on a database in a host file are served meanwhile.
//
// No command is picked by hand. A healthy run of each road records the commands that the sensor gets on it, and then
// the sensor falls silent from each of them on in turn, on a clock that stands still once that command has reached it.
#include <sstream>

#include "tests/support/silent_rig.h"

namespace ksr::test {
namespace {

using sim::Command;

enum class RoadKind {
    FirstInitialisation,
    AfterARestart,   // of a sensor with an owner, which shakes hands anew
    AfterAReplug,    // of a sensor with an owner, which is handed its session back
    LeftStreaming,   // of a sensor that another host left streaming, which answers its flash 380 until it is stopped
    LeftBusy,        // the same, with 46
    AfterACutTake,   // of a sensor whose owner was just taken: it restores the table that the take left, and writes it
                     // back
    Take,            // and the initialisation of the sensor that comes back owned
    Reset,           // of a sensor that has owners left, and the initialisation of the sensor that comes back
    ResetOfTheLast,  // of a sensor on its last owner, which keeps it and loses its users
};

struct Road {
    const char* profile;
    RoadKind kind;
};

constexpr const char* kProfiles[] = {"sorvix-430",    "sorvix-421", "sorvix-440", "sorvix-460", "tulmar",
                                     "tulmar-secure", "pelmo-51",   "pelmo-52",   "pelmo-53"};
constexpr const char* kOwnable[] = {"sorvix-421", "sorvix-440", "sorvix-460"};
constexpr const char* kOneOfEachFamily[] = {"sorvix-430", "tulmar", "pelmo-52"};
constexpr RoadKind kOwnedRoads[] = {RoadKind::AfterARestart, RoadKind::AfterAReplug, RoadKind::AfterACutTake,
                                    RoadKind::Take,          RoadKind::Reset,        RoadKind::ResetOfTheLast};

std::vector<Road> allRoads() {
    std::vector<Road> roads;
    for (const char* profile : kProfiles) roads.push_back({profile, RoadKind::FirstInitialisation});
    for (const char* profile : kProfiles) roads.push_back({profile, RoadKind::LeftStreaming});
    for (const char* profile : kOneOfEachFamily) roads.push_back({profile, RoadKind::LeftBusy});
    for (const char* profile : kOwnable) {
        for (const RoadKind kind : kOwnedRoads) roads.push_back({profile, kind});
    }
    return roads;
}

std::string nameOfRoad(const testing::TestParamInfo<Road>& info) {
    constexpr const char* kNames[] = {"first_initialisation",
                                      "after_a_restart",
                                      "after_a_replug",
                                      "left_streaming",
                                      "left_busy",
                                      "after_a_cut_take",
                                      "take",
                                      "reset",
                                      "reset_of_the_last"};
    std::string name = std::string(info.param.profile) + "_" + kNames[static_cast<int>(info.param.kind)];
    std::ranges::replace(name, '-', '_');
    return name;
}

// Real time. A call that is served takes milliseconds; one that is held up waits for a reply that never comes.
constexpr std::chrono::seconds kServedWithin{10};

class SilentSweep : public testing::TestWithParam<Road> {
protected:
    // Brings the sensor to where the road begins, and leaves the log empty.
    static void prepare(SilentRig& silent) {
        SensorRig& rig = silent.rig;
        switch (GetParam().kind) {
            case RoadKind::FirstInitialisation:
            case RoadKind::LeftStreaming:
            case RoadKind::LeftBusy: break;
            case RoadKind::AfterARestart: silent.takeOwnershipAndUnplug(Owner::Restarted); break;
            case RoadKind::AfterAReplug: silent.takeOwnershipAndUnplug(Owner::Replugged); break;
            case RoadKind::AfterACutTake: silent.takeOwnershipAndUnplug(Owner::JustTaken); break;
            case RoadKind::Take: rig.plugAndOpen(); break;
            case RoadKind::Reset:
            case RoadKind::ResetOfTheLast:
                rig.plugAndOpen();
                takeOwnership(rig);
                break;
        }
        rig.events.clear();
        rig.device->clearLog();
    }

    static bool changes() { return GetParam().kind >= RoadKind::Take; }

    static void begin(SilentRig& silent) {
        switch (GetParam().kind) {
            case RoadKind::FirstInitialisation:
            case RoadKind::AfterARestart:
            case RoadKind::AfterAReplug:
            case RoadKind::AfterACutTake: return silent.rig.host.plug(silent.rig.device);
            case RoadKind::LeftStreaming:
            case RoadKind::LeftBusy:
                // From its first command on, and after the fault that silences the sensor, as below.
                silent.rig.device->inject(
                    {.kind = sim::FaultKind::LeftStreaming,
                     .status = GetParam().kind == RoadKind::LeftBusy ? sim::Status::Busy : sim::Status::Streaming});
                return silent.rig.host.plug(silent.rig.device);
            case RoadKind::Take: return silent.beginChange(Change::Take);
            case RoadKind::Reset: return silent.beginChange(Change::Reset);
            case RoadKind::ResetOfTheLast:
                // After the fault that silences the sensor, so that the silence comes first where both are due.
                silent.rig.device->inject({.kind = sim::FaultKind::ErrorStatus,
                                           .command = Command::ResetOwnership,
                                           .status = sim::Status::NoOwnershipLeft});
                return silent.beginChange(Change::Reset);
        }
    }

    // The commands that the sensor gets on the road when nothing goes wrong, up to the end of the initialisation
    // that ends it. A sensor on its last owner keeps it, and is not initialised again.
    static std::vector<sim::LoggedCommand> healthyRecord() {
        SilentRig silent(GetParam().profile);
        prepare(silent);
        begin(silent);
        if (changes()) {
            const PalStatus status = silent.changing.get();
            if (GetParam().kind == RoadKind::ResetOfTheLast) {
                EXPECT_STATUS(KSR_STATUS_OWNERSHIP_EXHAUSTED, status);
            } else if (status != PAL_STATUS_TIMEOUT) {  // a sensor slow to come back, which the ready event tells
                EXPECT_OK(status);
            }
        }
        if (GetParam().kind != RoadKind::ResetOfTheLast) silent.rig.awaitReady();
        const std::vector<sim::LoggedCommand> log = silent.rig.device->log();
        // The roads go where they are meant to.
        switch (GetParam().kind) {
            case RoadKind::LeftStreaming:
            case RoadKind::LeftBusy:
                EXPECT_EQ(std::ranges::count(commandsOf(log), Command::StopPrint), 1) << "the sensor was not stopped";
                break;
            case RoadKind::AfterACutTake: {
                // Written back to the flash, the copy in the settings goes, and its mark with it.
                const std::string key = scsSensorIdentityKey(silent.rig.device->profile().serial());
                EXPECT_TRUE(palRegReadBinary(key, "RAW").empty());
                EXPECT_TRUE(palRegReadBinary(key, "AfterTakeOwner").empty());
                break;
            }
            default: break;
        }
        return log;
    }

    static std::vector<Command> commandsOf(const std::vector<sim::LoggedCommand>& log) {
        std::vector<Command> commands;
        for (const sim::LoggedCommand& logged : log) commands.push_back(logged.command);
        return commands;
    }

    // Of a run of three or more requests alike to the byte (a flash's status polls, above all), its first and its last.
    // Commands of one kind alone make no run: a run of SPI transfers holds a write's enable, its program and its polls,
    // and often several writes of different steps one after another.
    static std::vector<size_t> positionsIn(const std::vector<sim::LoggedCommand>& record) {
        const auto alike = [&](size_t at, size_t other) { return record[at].request == record[other].request; };
        std::vector<size_t> positions;
        for (size_t at = 0; at < record.size(); ++at) {
            const bool sameBefore = at > 0 && alike(at - 1, at);
            const bool sameAfter = at + 1 < record.size() && alike(at + 1, at);
            if (!sameBefore || !sameAfter) positions.push_back(at);
        }
        return positions;
    }

    // Whether the matcher and the database are served while the sensor is silent from the command at `position` on.
    static bool servedWhenSilentFrom(size_t position, const std::vector<Command>& record) {
        SilentRig silent(GetParam().profile);
        prepare(silent);
        silent.fallSilent({.kind = sim::FaultKind::Ignored, .skip = position, .times = sim::Fault::kAlways},
                          [&] { begin(silent); });
        const std::vector<Command> before(record.begin(), record.begin() + static_cast<ptrdiff_t>(position));
        EXPECT_EQ(commandsOf(silent.rig.device->log()), before) << "the road went another way before the silence";
        const bool served = silent.servesOthers(kServedWithin);
        // A library that stops while a capture waits gives the capture its time first; a sensor that has gone does not
        // keep it waiting.
        silent.rig.host.unplug();
        return served;
    }
};

INSTANTIATE_TEST_SUITE_P(, SilentSweep, testing::ValuesIn(allRoads()), nameOfRoad);

TEST_P(SilentSweep, ServesTheMatcherAndTheDatabaseWhereverTheSensorFallsSilent) {
    const std::vector<sim::LoggedCommand> logged = healthyRecord();
    const std::vector<Command> record = commandsOf(logged);
    ASSERT_FALSE(record.empty());
    ASSERT_LT(record.size(), sim::Sensor::kLogLength) << "the log no longer holds the whole road";
    {
        SensorRig rig;
        keepServedDatabase(rig);
    }
    std::ostringstream held;
    for (const size_t position : positionsIn(logged)) {
        if (!servedWhenSilentFrom(position, record)) {
            held << " " << position << ":" << static_cast<int>(record[position]);
        }
    }
    EXPECT_EQ(held.str(), "") << "held up when silent from these commands (position:command) of " << record.size();
}

}  // namespace
}  // namespace ksr::test
