// A running library whose sensor falls silent to one command, for tests of what goes on meanwhile.
// Link ksr_sim_firmware, ksr_sim_host and ksr_api.
#pragma once

#include <filesystem>
#include <functional>
#include <future>

#include "client/sensor.h"
#include "scs/flash/raw_backup.h"
#include "scs/sensor_info.h"
#include "tests/support/owned_sensor.h"
#include "tests/support/sensor_rig.h"
#include "tests/support/test_clock.h"

namespace ksr::test {

// Two passes of the service thread: the first runs what had become due, or had come, and the second says it has.
inline void settleService(SensorRig& rig) {
    for (int pass = 0; pass < 2; ++pass) {
        KsrHandle matcher = 0;
        ASSERT_OK(::ksrMatcherOpen(rig.library.client, KSR_MATCHER_M1, &matcher));
        ASSERT_OK(::ksrMatcherClose(matcher));
    }
}

// The database that the served calls open, and its host file in the case's scratch folder.
inline constexpr const char* kServedDatabase = "file://served.db";
inline constexpr const char* kServedDatabaseFile = "served.db";

// Whether a matcher call and a call on a database in a host file, made on a thread of their own, complete while the
// library's clock stands still. If they do not, `release` lets the held-up service go on, so that they end and the test
// can fail rather than hang. A database that the calls make goes again afterwards; one that was there stays.
inline bool othersServed(SensorRig& rig, const std::function<void()>& release,
                         std::chrono::seconds patience = kPatience) {
    const bool makes = !std::filesystem::exists(kServedDatabaseFile);
    std::future<void> served = std::async(std::launch::async, [&] {
        KsrHandle matcher = 0;
        EXPECT_OK(::ksrMatcherOpen(rig.library.client, KSR_MATCHER_M1, &matcher));
        if (matcher != 0) {
            EXPECT_OK(::ksrMatcherClose(matcher));
        }
        KsrHandle database = 0;
        EXPECT_OK(::ksrDatabaseOpenA(rig.library.client, kServedDatabase, &database));
        if (database != 0) {
            EXPECT_OK(::ksrDatabaseClose(database));
        }
    });
    const bool inTime = served.wait_for(patience) == std::future_status::ready;
    if (!inTime) release();
    served.wait();
    if (makes) std::filesystem::remove(kServedDatabaseFile);
    return inTime;
}

// Whether a matcher and a database call complete while the clock stands still. The clock runs again afterwards.
inline bool servesOthers(SensorRig& rig, TestClock& clock, std::chrono::seconds patience = kPatience) {
    const bool served = othersServed(rig, [&] { clock.setSpeed(1); }, patience);
    clock.setSpeed(1);
    return served;
}

// The sensor answers `skip` such commands and none after them (or, with FaultKind::NoLines for GET_PRINT, sends none of
// their lines). Once the first unanswered one has reached it, the
// library's clock stands still, so that nothing that waits for the sensor ever gives up.
//
// A sensor with an owner is given one first, and unplugged; its next initialisation brings its secure channel up.
enum class Owner {
    None,
    Restarted,  // the library starts again meanwhile, and shakes hands anew
    Replugged,  // under the library that knows it, which hands a session back to a sensor that gave it a key
    // As Restarted, for a sensor whose owner was just taken: the settings hold the new owner's table and the mark
    // that says so, and the flash what was there before.
    JustTaken,
};

// The changes of owner that a sensor may fall silent in.
enum class Change { Take, Reset };

class SilentRig {
public:
    // With `after`, the commands are counted from the first such command on.
    SilentRig(std::string_view profile, sim::Command command, size_t skip,
              sim::FaultKind kind = sim::FaultKind::Ignored, Owner owner = Owner::None,
              std::optional<sim::Command> after = std::nullopt)
        : rig(profile) {
        if (owner != Owner::None) takeOwnershipAndUnplug(owner);
        fallSilent({.kind = kind, .command = command, .after = after, .skip = skip, .times = sim::Fault::kAlways},
                   [&] { rig.host.plug(rig.device); });
    }

    // A rig whose sensor is to fall silent later, in what the test begins.
    explicit SilentRig(std::string_view profile) : rig(profile) {}

    ~SilentRig() {
        clock.setSpeed(1);
        if (!changing.valid()) return;
        // A change that waits for its sensor ends once the clock has passed every time-out that it may wait out.
        EXPECT_TRUE(eventually([&] {
            clock.advance(kTakeTimeout);
            return changing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        })) << "the change never ended";
    }

    // Makes the sensor suffer `fault` and runs `begin`. Once the first command that the fault keeps unanswered has
    // reached the sensor, the clock stands still. With no command named, the fault counts every command.
    void fallSilent(const sim::Fault& fault, const std::function<void()>& begin) {
        rig.device->inject(fault);
        begin();
        const auto reached = [&] {
            if (fault.after) return rig.device->ignored() > 0;
            return (fault.command ? rig.device->count(*fault.command) : rig.device->count()) >= fault.skip + 1;
        };
        EXPECT_TRUE(eventually(reached));
        clock.setSpeed(0);
    }

    // Calls the change for the open sensor on a thread of its own.
    void beginChange(Change change) {
        changing = std::async(std::launch::async, [this, change] {
            return change == Change::Take ? ::ksrSensorSetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr)
                                          : ::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr);
        });
    }

    // Runs `calls` on a thread of their own, and tells whether they returned while the clock stood still. If they did
    // not, the clock runs again, so that they end and the test can fail.
    bool returns(const std::function<void()>& calls, std::chrono::seconds patience = kPatience) {
        std::future<void> done = std::async(std::launch::async, calls);
        const bool returned = done.wait_for(patience) == std::future_status::ready;
        clock.setSpeed(1);
        done.wait();
        return returned;
    }

    bool servesOthers(std::chrono::seconds patience = kPatience) {
        return ksr::test::servesOthers(rig, clock, patience);
    }

    // Whether a removal ends the wait as a removal, and not as a failure.
    bool detachesQuietly() {
        return returns([&] {
            EXPECT_OK(::ksrSensorSimulatePnPAction(rig.library.system, rig.host.path().c_str(), KSR_PNP_REMOVAL));
            EXPECT_EQ(rig.events.await({KSR_EVENT_SENSOR_DETACHED, KSR_EVENT_SENSOR_INIT_FAILED}).id,
                      KSR_EVENT_SENSOR_DETACHED);
        });
    }

    void takeOwnershipAndUnplug(Owner owner) {
        rig.plugAndOpen();
        takeOwnership(rig);
        if (owner == Owner::JustTaken) {
            EXPECT_OK(scsSensorBackupFlashRaw(*ksrSafeGetSensor(rig.sensor)->scs, ScsBackupTarget::Registry));
            EXPECT_OK(
                palRegWriteBinary(scsSensorIdentityKey(rig.device->profile().serial()), "AfterTakeOwner", Bytes{1}));
        }
        rig.close();
        if (owner != Owner::Replugged) {
            rig.library.stop();
            rig.host.unplug();
            rig.library.start();
            EXPECT_OK(::ksrClientEventsAddCallback(rig.library.client, EventRecorder::record, &rig.events));
        } else {
            rig.host.unplug();
            rig.events.await(KSR_EVENT_SENSOR_DETACHED);
        }
        rig.events.clear();
        rig.device->clearLog();
    }

    // The longest that a change waits for one reply: that of TAKE_OWNERSHIP and TAKE_OWNERSHIP_EX.
    static constexpr Millis kTakeTimeout = 120000;

    TestClock clock;  // before the library's threads start
    SensorRig rig;
    std::future<PalStatus> changing;
};

// Makes the database that the served calls open, and leaves it for the calls that follow. Making one formats a volume,
// which under the thread sanitizer takes ten times as long as opening it: a test that checks the calls hundreds of
// times makes it once.
inline void keepServedDatabase(SensorRig& rig) {
    KsrHandle database = 0;
    ASSERT_OK(::ksrDatabaseOpenA(rig.library.client, kServedDatabase, &database));
    EXPECT_OK(::ksrDatabaseClose(database));
}

}  // namespace ksr::test
