// The simulated sensor as a program sees it through ksr_sim.h, against the library as it ships.
#include <gmock/gmock.h>

#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "ksr_sim.h"
#include "sim/fingers/finger.h"
#include "tests/support/eventually.h"
#include "tests/support/library.h"

namespace ksr::test {
namespace {

using testing::ElementsAre;

// Unplugged when the case ends, whatever it asserted.
struct PluggedSensor {
    // Declaring the copy constructor takes away the implicit default one, so it is asked for here.
    PluggedSensor() = default;
    // A copy would unplug the same sensor a second time.
    PluggedSensor(const PluggedSensor&) = delete;
    // Passes null when nothing was plugged in or the pointer has been handed on.
    ~PluggedSensor() { ksrSimUnplug(sensor); }

    KsrSimSensor* sensor = nullptr;
};

TEST(SimulatorInterface, ListsTheProfilesAndTheirFlash) {
    std::vector<std::string> names;
    // The list ends at the first index that yields null.
    for (uint32_t i = 0; const char* name = ksrSimProfileName(i); ++i) names.emplace_back(name);
    EXPECT_THAT(names, ElementsAre("sorvix-430", "tulmar", "pelmo-51", "pelmo-52", "sorvix-421", "sorvix-440",
                                   "sorvix-460", "tulmar-secure", "pelmo-53"));

    EXPECT_EQ(ksrSimProfileFlashSize("sorvix-430"), 512U * 1024) << "an M25P40 has 4 Mbit";
    EXPECT_EQ(ksrSimProfileFlashSize("sorvix-460"), 1024U * 1024) << "a W25Q80B has 8 Mbit";
    // A known profile without flash and an unknown one both give 0, so the size does not tell them
    // apart.
    EXPECT_EQ(ksrSimProfileFlashSize("pelmo-51"), 0U);
    EXPECT_EQ(ksrSimProfileFlashSize("sorvix-999"), 0U);
    EXPECT_EQ(ksrSimProfileFlashSize(nullptr), 0U);
}

TEST(SimulatorInterface, RefusesWhatItCannotDo) {
    KsrSimSensor* refused = nullptr;
    EXPECT_EQ(ksrSimPlug("sorvix-430", nullptr), KSR_SIM_INVALID_ARGUMENT);
    EXPECT_EQ(ksrSimPlug(nullptr, &refused), KSR_SIM_UNKNOWN_PROFILE);
    EXPECT_EQ(ksrSimPlug("sorvix-999", &refused), KSR_SIM_UNKNOWN_PROFILE);
    // A refused plug leaves the caller's pointer as it was.
    EXPECT_EQ(refused, nullptr);

    {
        // The inner scope unplugs this sensor before the last plug of the test, which would
        // otherwise be refused like the second one here.
        PluggedSensor plugged;
        ASSERT_EQ(ksrSimPlug("sorvix-430", &plugged.sensor), KSR_SIM_OK);
        EXPECT_EQ(ksrSimPlug("pelmo-51", &refused), KSR_SIM_ALREADY_PLUGGED)
            << "the host's functions are the process's";
        EXPECT_EQ(refused, nullptr);

        // One byte stands in for each picture, so the sizes have to be refused before any pixels
        // are read.
        const uint8_t pixel = 0;
        struct Picture {
            const uint8_t* pixels;
            uint32_t width;
            uint32_t height;
        };
        // 65536 * 32768 = 2^31, one more than INT_MAX; the others have no pixels or an empty side.
        for (const auto [pixels, width, height] :
             {Picture{nullptr, 1, 1}, Picture{&pixel, 0, 1}, Picture{&pixel, 1, 0}, Picture{&pixel, 65536, 32768}}) {
            EXPECT_EQ(ksrSimSwipePicture(plugged.sensor, pixels, width, height), KSR_SIM_INVALID_ARGUMENT)
                << width << " x " << height;
        }
        EXPECT_EQ(ksrSimSwipePicture(nullptr, &pixel, 1, 1), KSR_SIM_INVALID_ARGUMENT);
        EXPECT_EQ(ksrSimSwipeFinger(nullptr, 1, 1), KSR_SIM_INVALID_ARGUMENT);
    }
    // The destructor of PluggedSensor relies on null being accepted.
    ksrSimUnplug(nullptr);

    PluggedSensor again;
    EXPECT_EQ(ksrSimPlug("pelmo-51", &again.sensor), KSR_SIM_OK) << "once the first is unplugged";
}

// A program's view: the sensors that the library announces, and a person who swipes whatever is next when asked.
class Application {
public:
    // Registered in the body, when the mutex and the map that onEvent uses have been built.
    Application() { EXPECT_OK(::ksrClientEventsAddCallback(library.client, onEvent, this)); }

    // The name of the next sensor to come (KSR_EVENT_SENSOR_READY) or go (KSR_EVENT_SENSOR_DETACHED).
    std::optional<std::string> await(uint32_t eventId) {
        // An event that came before the call is found at once, because onEvent has kept its name.
        // Taking the entry out of the map makes the next await for that id wait for a new event.
        // If none comes within kPatience, the result is empty.
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kPatience, [&] { return heard_.contains(eventId); })) return std::nullopt;
        return heard_.extract(eventId).mapped();
    }

    // Each swipe that the workflow asks for through onProgress uses up one entry of the list, in
    // order. Entries left over from an earlier run are replaced.
    PalStatus run(const std::function<PalStatus(KsrExProgressCallback, void*)>& workflow,
                  std::vector<std::function<void()>> swipes) {
        swipes_ = std::move(swipes);
        return workflow(onProgress, this);
    }

    Library library;

private:
    static void KSR_CALL onEvent(KsrHandle, void* context, const KsrEvent* event) {
        auto& self = *static_cast<Application*>(context);
        const std::lock_guard lock(self.mutex_);
        // The name is copied into the map, and a later event with the same id replaces it.
        self.heard_[event->id] = static_cast<const char*>(event->data);
        self.changed_.notify_all();
    }

    static void KSR_CALL onProgress(PalStatus, void* context, const KsrEvent* event) {
        auto& swipes = static_cast<Application*>(context)->swipes_;
        // Other progress events must not use up a swipe.
        if (event->id != KSR_EX_EVENT_ENROLL_SWIPE && event->id != KSR_EX_EVENT_MATCH_SWIPE) return;
        // The assertion also returns from the function, so front is not called on an empty list.
        ASSERT_FALSE(swipes.empty()) << "more swipes were asked for than the case has";
        swipes.front()();
        swipes.erase(swipes.begin());
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<uint32_t, std::string> heard_;
    std::vector<std::function<void()>> swipes_;
};

TEST(SimulatorInterface, APictureSwipesAsTheFingerThatItShowsAndUnpluggingRemovesTheSensor) {
    // Declared before the application, so that the library is gone before the sensor is unplugged
    // if the test ends early.
    PluggedSensor plugged;
    ASSERT_EQ(ksrSimPlug("sorvix-430", &plugged.sensor), KSR_SIM_OK);
    Application application;
    const std::optional<std::string> name = application.await(KSR_EVENT_SENSOR_READY);
    ASSERT_TRUE(name);
    KsrHandle sensor = 0, database = 0, storage = 0;
    ASSERT_OK(::ksrSensorOpenA(application.library.client, name->c_str(), &sensor));
    ASSERT_OK(::ksrDatabaseOpenA(application.library.client, "file://users.db", &database));
    ASSERT_OK(::ksrDatabaseCreateAppStorage(database, "app", 0, &storage));

    const sim::Finger finger(7);
    std::vector<std::function<void()>> pictures;
    // Twelve are on hand, and the enrolment takes as many as it asks for.
    for (uint32_t impression = 1; impression <= 12; ++impression) {
        // The impression is captured by value, as the swipe is made after the loop has moved on.
        pictures.emplace_back([&, impression] {
            const sim::Picture picture = finger.impression(impression);
            ASSERT_EQ(ksrSimSwipePicture(plugged.sensor, picture.pixels.data(), picture.width, picture.height),
                      KSR_SIM_OK);
        });
    }
    const auto swipeOf = [&](uint32_t seed, uint32_t impression) {
        // Seed and impression are copied in, because this function has returned by the time the
        // swipe is made.
        return std::vector<std::function<void()>>{
            [=, &plugged] { ASSERT_EQ(ksrSimSwipeFinger(plugged.sensor, seed, impression), KSR_SIM_OK); }};
    };
    // The buffers below point into these strings, which have to stay alive and unchanged through
    // all three workflows.
    std::string id = "alice", greeting = "Welcome";
    const KsrBuffer user{static_cast<uint32_t>(id.size()), reinterpret_cast<uint8_t*>(id.data())};
    const KsrExPayloadEntry payload{1, static_cast<uint32_t>(greeting.size()),
                                    reinterpret_cast<const uint8_t*>(greeting.data())};
    const auto enrol = [&](KsrExProgressCallback callback, void* context) {
        return ::ksrExEnrollUser(sensor, KSR_MATCHER_M1, storage, &user, 1, &payload, 2, callback, context);
    };
    const auto verify = [&](KsrExProgressCallback callback, void* context) {
        return ::ksrExVerifyUser(sensor, KSR_MATCHER_M1, storage, &user, payload.key, callback, context);
    };
    // Without an enrolment the verdicts below would mean nothing, so a failure ends the test here.
    ASSERT_OK(application.run(enrol, pictures));
    // Impression 50 lies outside the 1 to 12 offered for the enrolment, so the match cannot rest
    // on an identical picture.
    EXPECT_OK(application.run(verify, swipeOf(7, 50))) << "another impression of the finger in the pictures";
    EXPECT_STATUS(KSR_STATUS_NOT_VERIFIED, application.run(verify, swipeOf(8, 1))) << "another finger";

    // Leaves null behind, so that the destructor does not unplug the sensor again.
    ksrSimUnplug(std::exchange(plugged.sensor, nullptr));
    // The detached event has to carry the name that the ready event gave.
    EXPECT_EQ(application.await(KSR_EVENT_SENSOR_DETACHED), name);
}

}  // namespace
}  // namespace ksr::test
