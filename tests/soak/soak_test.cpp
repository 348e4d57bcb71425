// Several applications enrol, identify and remove people while everything that can happen to a sensor does, and the
// library is shut down under them. Any call may fail; none may hang, give a wrong verdict or lose a user.
//
// For a longer soak: soak_test --gtest_repeat=50 --gtest_shuffle
#include <atomic>
#include <random>

#include "pal/settings.h"
#include "sim/fingers/finger.h"
#include "tests/support/owned_sensor.h"

namespace ksr::test {
namespace {

using namespace std::chrono_literals;

constexpr int kApplications = 3;
constexpr int kShutdowns = 3;
constexpr int kSuccessesPerRun = 4;

// Random numbers that repeat for a given test seed, with a stream for each user of them so that
// threads share no engine.
class Dice {
public:
    // Test seed 7 gives the engines 70 to 73 for streams 0 to 3. A stream of 10 or more would
    // collide with those of the next test seed.
    explicit Dice(int stream) : engine_(testing::UnitTest::GetInstance()->random_seed() * 10 + stream) {}
    // The bound must not be 0, as the remainder would be undefined.
    uint32_t below(uint32_t bound) { return engine_() % bound; }

private:
    std::mt19937 engine_;
};

// Someone with a name and one fixed finger, and the standing against which the library's answers
// are checked. Unknown means not enrolled, Uncertain that the last enrolment or removal gave no
// clear result.
struct Person {
    // What the library has acknowledged. A call that failed may or may not have had its effect.
    enum class Standing { Unknown, Enrolled, Uncertain };

    explicit Person(uint32_t seed) : name("person " + std::to_string(seed)), skin(sim::Finger(seed).impression(1)) {}
    // Points into name, so the person has to outlive the use of the buffer.
    KsrBuffer id() { return {static_cast<uint32_t>(name.size()), reinterpret_cast<uint8_t*>(name.data())}; }

    std::string name;
    sim::Picture skin;
    Standing standing = Standing::Unknown;
};

// What the applications' threads have in common. The test's own thread reads successes to see how
// far they have got.
struct Shared {
    SensorRig& rig;
    const uint32_t engine;
    std::mutex place;  // one person at a time stands at the sensor
    std::atomic<int> successes = 0;
};

// One client, and the two people whom it alone enrols and removes.
class Application {
public:
    // Numbers 0, 1 and 2 give the seeds 1 and 2, 3 and 4, 5 and 6, so no two people share a name
    // or a seed.
    Application(Shared& shared, int number)
        : shared_(shared), dice_(number), people_{Person(2 * number + 1), Person(2 * number + 2)} {}

    // Opens a client, acts until a call fails or a 1 in 6 roll ends the session, then closes the
    // client and begins again. Any other failure to create a client is simply retried, so the loop
    // ends when the system is gone.
    void runUntilShutdown(KsrSystem* system) {
        for (PalStatus status; (status = ::ksrClientCreateSys(system, &client_)) != KSR_STATUS_NO_SYSTEM;) {
            if (status == PAL_STATUS_SUCCESS && open()) {
                while (act() && dice_.below(6) != 0) continue;
            }
            ::ksrClientDestroy(client_);
            std::this_thread::sleep_for(5ms);
        }
    }

    // Called from the test's thread while the application's own may be reopening the sensor, which
    // is why the handle is atomic.
    void cancel() const { ::ksrCancelExOperation(sensor_); }

    // Runs after the threads have been joined, on the restarted library. An uncertain person is
    // skipped because either answer could be right.
    void expectItsPeopleKnown(KsrHandle client) {
        client_ = client;
        ASSERT_TRUE(open());
        for (Person& person : people_) {
            if (person.standing == Person::Standing::Uncertain) continue;
            const bool enrolled = person.standing == Person::Standing::Enrolled;
            EXPECT_STATUS(enrolled ? PAL_STATUS_SUCCESS : KSR_STATUS_NOT_IDENTIFIED, identify(person)) << person.name;
        }
    }

private:
    bool open() {
        // The open call needs a plain handle to write to, and sensor_ is atomic. It is updated
        // once the open has succeeded.
        KsrHandle sensor = 0;
        KsrHandle database = 0;
        if (::ksrSensorOpenA(client_, shared_.rig.host.path().c_str(), &sensor) != PAL_STATUS_SUCCESS) return false;
        sensor_ = sensor;
        return ::ksrDatabaseOpenA(client_, "file://users.db", &database) == PAL_STATUS_SUCCESS &&
               ::ksrDatabaseCreateAppStorage(database, "soak", 0, &storage_) == PAL_STATUS_SUCCESS;
    }

    // Whether the call gave an answer, as opposed to failing.
    bool act() {
        const uint32_t whose = dice_.below(2);
        Person& person = people_[whose];
        // A removal settles what the failed call left open before the person is used for anything
        // else.
        if (person.standing == Person::Standing::Uncertain) return remove(person);
        // Three times in four someone unknown is enrolled. Otherwise the roll below has them
        // removed, pretend or be identified while absent.
        if (person.standing == Person::Standing::Unknown && dice_.below(4) != 0) return enrol(person);

        // 1 in 6 is a removal, 1 in 6 an attempt to pass for the other person, and 4 in 6
        // identify.
        const uint32_t roll = dice_.below(6);
        if (roll == 0) return remove(person);
        if (roll == 1) return pretend(person, people_[1 - whose]);
        const PalStatus status = identify(person);
        shared_.successes += status == PAL_STATUS_SUCCESS;
        return status == PAL_STATUS_SUCCESS || status == KSR_STATUS_NOT_IDENTIFIED;
    }

    bool enrol(Person& person) {
        // Held until the workflow has returned, so that no other application clears the swipes or
        // puts its own finger down meanwhile.
        const std::unique_lock place = stepUp(person);
        const KsrBuffer id = person.id();
        // The name doubles as the payload, which lets identify check that id and payload belong to
        // the same person.
        const KsrExPayloadEntry payload{0, id.length, id.data};
        const PalStatus status = ::ksrExEnrollUser(sensor_, shared_.engine, storage_, &id, 1, &payload, 1, hear, this);
        // act comes here with standing Unknown, so an existing enrolment would contradict what the
        // library has acknowledged.
        EXPECT_NE(status, KSR_STATUS_ALREADY_ENROLLED) << person.name;
        person.standing = status == PAL_STATUS_SUCCESS ? Person::Standing::Enrolled : Person::Standing::Uncertain;
        shared_.successes += status == PAL_STATUS_SUCCESS;
        return status == PAL_STATUS_SUCCESS;
    }

    // Needs no finger and so takes no place at the sensor.
    bool remove(Person& person) {
        const KsrBuffer id = person.id();
        const PalStatus status = ::ksrExRemoveUserFinger(sensor_, storage_, &id, KSR_FINGER_ALL);
        // Absence is an answer too: it is fine for an unknown or uncertain person, but means a
        // lost user if the enrolment was acknowledged.
        const bool absent = status == KSR_STATUS_NO_SUCH_USER;
        EXPECT_FALSE(absent && person.standing == Person::Standing::Enrolled) << person.name << " was lost";
        const bool gone = absent || status == PAL_STATUS_SUCCESS;
        person.standing = gone ? Person::Standing::Unknown : Person::Standing::Uncertain;
        return gone;
    }

    PalStatus identify(Person& person) {
        const std::unique_lock place = stepUp(person);
        const PalStatus status = ::ksrExIdentifyUser(sensor_, shared_.engine, storage_, 0, hear, this);
        if (status == PAL_STATUS_SUCCESS) {
            // For seed 1 this is "person 1/person 1", which hear has put together from user id and
            // payload.
            EXPECT_EQ(takenFor_, person.name + "/" + person.name);
            // Uncertain is allowed, since an enrolment that failed may still have taken effect.
            EXPECT_NE(person.standing, Person::Standing::Unknown) << person.name;
        }
        return status;
    }

    bool pretend(Person& person, Person& victim) {
        const std::unique_lock place = stepUp(person);
        const KsrBuffer id = victim.id();
        const PalStatus status = ::ksrExVerifyUser(sensor_, shared_.engine, storage_, &id, 0, hear, this);
        // Any failure will do here, but statuses other than KSR_STATUS_NOT_VERIFIED count as no
        // answer and end the session.
        EXPECT_NE(status, PAL_STATUS_SUCCESS) << person.name << " passed for " << victim.name;
        return status == KSR_STATUS_NOT_VERIFIED;
    }

    // Swipes left over from the person before are cleared under the lock; otherwise their finger
    // could be read as this one's. The caller has to keep the returned lock until its workflow is
    // over.
    std::unique_lock<std::mutex> stepUp(const Person& person) {
        std::unique_lock place(shared_.place);
        shared_.rig.device->clearSwipes();
        swiping_ = &person;
        takenFor_.clear();
        return place;
    }

    static void KSR_CALL hear(PalStatus, void* context, const KsrEvent* event) {
        auto& self = *static_cast<Application*>(context);
        if (event->id == KSR_EX_EVENT_ENROLL_SWIPE || event->id == KSR_EX_EVENT_MATCH_SWIPE) {
            // The second is for a capture that has to begin again.
            for (int i = 0; i < 2; ++i) self.shared_.rig.device->queueSwipe({self.swiping_->skin});
        } else if (event->id == KSR_EX_EVENT_IDENTIFY_DONE && event->data) {
            // The first record is copied into takenFor_, so that identify can compare it once the
            // call has returned.
            const KsrExMatchRecord& match = *static_cast<KsrExMatchList*>(event->data)->records;
            const auto text = [](KsrBuffer buffer) { return std::string(buffer.data, buffer.data + buffer.length); };
            self.takenFor_ = text(match.userId) + "/" + text(match.payload);
        }
    }

    Shared& shared_;
    Dice dice_;
    std::array<Person, 2> people_;
    KsrHandle client_ = 0;
    std::atomic<KsrHandle> sensor_ = 0;
    KsrHandle storage_ = 0;
    // Set by stepUp and read by hear, both while the place at the sensor is held.
    const Person* swiping_ = nullptr;
    std::string takenFor_;
};

// Upsets the rig in one random way. Cancelling all applications has two of the six rolls;
// unplugging, a fault, a suspend with replug and a bare replug have one each.
void makeMischief(SensorRig& rig, const std::deque<Application>& applications, Dice& dice) {
    constexpr sim::FaultKind kFaults[] = {sim::FaultKind::Delay, sim::FaultKind::ShortReply, sim::FaultKind::NoAnswer,
                                          sim::FaultKind::ErrorStatus, sim::FaultKind::Reboot};
    switch (dice.below(6)) {
        // Counts from 1, because leaveInPeace passes 0 to call the unplugging off.
        case 0: return rig.host.unplugAtTransfer(1 + dice.below(20));
        case 1: return rig.device->inject({.kind = kFaults[dice.below(std::size(kFaults))], .value = dice.below(30)});
        case 2:
            ::ksrPrepareForSuspend(rig.library.system);
            ::ksrPrepareForResume(rig.library.system);
            [[fallthrough]];
        case 3: return rig.host.replug();
        default: std::ranges::for_each(applications, &Application::cancel);
    }
}

// Has to come before the replug and restart, or mischief still pending could strike the next run
// or the final check.
void leaveInPeace(SensorRig& rig) {
    rig.device->clearFaults();
    rig.host.unplugAtTransfer(0);
}

// The parameter pairs a profile's name with the matcher that the applications use on it.
class Soak : public testing::TestWithParam<std::pair<const char*, uint32_t>> {};
INSTANTIATE_TEST_SUITE_P(, Soak,
                         testing::Values(std::pair{"sorvix-430", KSR_MATCHER_M1},
                                         std::pair{"sorvix-440", KSR_MATCHER_M1},
                                         std::pair{"pelmo-53", KSR_MATCHER_M3}));

TEST_P(Soak, NoHangNoWrongVerdictAndNoUserLost) {
    // Printed with a failure, so that the same dice can be rolled again.
    SCOPED_TRACE("--gtest_random_seed=" + std::to_string(testing::UnitTest::GetInstance()->random_seed()));
    ASSERT_OK(palRegWriteDword(R"(SOFTWARE\Kestrune\LED)", "enableLEDFeature", 0));  // they only cost time
    OwnedSensorRig rig(GetParam().first);
    Shared shared{rig, GetParam().second};
    // An Application holds an atomic and cannot be moved, which a vector would need in order to
    // grow. A deque builds each in place and leaves it there, so the threads' pointers stay valid.
    std::deque<Application> applications;
    for (int number = 0; number < kApplications; ++number) applications.emplace_back(shared, number);
    // Streams 0 to 2 belong to the applications, so 3 is free for the mischief.
    Dice dice(kApplications);

    for (int run = 1; run <= kShutdowns; ++run) {
        std::vector<std::jthread> threads;
        for (Application& application : applications) {
            threads.emplace_back(&Application::runUntilShutdown, &application, rig.library.system);
        }
        // The pauses grow until the applications get something done, however slow the machine is.
        const int goal = shared.successes + kSuccessesPerRun;
        // The limit grows by a quarter each time, in whole milliseconds: 50, 62, 77, 96.
        for (uint32_t longestPause = 50; shared.successes < goal; longestPause += longestPause / 4) {
            // An unplugging leaves the sensor out. Unless it is put back, no application can
            // succeed and the goal stays out of reach.
            if (!rig.host.plugged()) rig.host.replug();
            // Waits in steps of 1 ms, so that reaching the goal cuts the pause short.
            for (uint32_t left = dice.below(longestPause); left > 0 && shared.successes < goal; --left) {
                std::this_thread::sleep_for(1ms);
            }
            makeMischief(rig, applications, dice);
        }
        // Has to come before the join, because the threads leave their loop when they find no
        // system.
        rig.library.stop();
        // Destroying a jthread joins it, so a call that hangs would hold the test here.
        threads.clear();

        leaveInPeace(rig);
        rig.host.replug();
        rig.restart();
    }
    for (Application& application : applications) application.expectItsPeopleKnown(rig.library.client);
}

}  // namespace
}  // namespace ksr::test
