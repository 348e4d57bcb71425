#include "core/client.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "core/image.h"
#include "core/pump.h"
#include "dss/subsystem.h"
#include "scs/subsystem.h"
#include "tests/support/eventually.h"
#include "tests/support/library.h"
#include "tests/support/sensor_rig.h"
#include "tests/support/test_clock.h"

namespace ksr {
namespace {

// Runs each test with a service thread and without one.
class Clients : public testing::TestWithParam<uint32_t> {
protected:
    int32_t parameter(uint32_t id) {
        int32_t value = -99;
        EXPECT_OK(ksrGetParam(library.client, id, &value));
        return value;
    }

    test::Library library{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(ServiceThread, Clients, testing::Values(0, KSR_STARTUP_NO_SERVICE_THREAD));

// Stands for a matcher, a database or a sensor. Like them, it closes in a later step.
struct Resource final : MatcherResource {
    void closeWithClient() override { palWorkItemQueue(*queue, makeWorkItem(99, close)); }
    void applyAccuracy(int32_t value) override { accuracy = value; }
    void applyParameter(uint32_t, int32_t value) override { answer = 2 * value; }
    void reportParameter(uint32_t, int32_t& value) override { value = answer; }

    WorkItemQueue* queue = nullptr;
    std::function<void()> close;
    int32_t accuracy = 0;
    int32_t answer = 0;
};

template <class Member>
Resource& open(KsrClient& client, OwnedList<Member>& list, std::function<void()> onClose = [] {}) {
    const auto resource = std::make_shared<Resource>();
    resource->queue = &client.system->apiQueue;
    resource->close = [&list, &self = *resource, onClose] {
        onClose();
        list.remove(self);
    };
    EXPECT_TRUE(list.add(resource));
    return *resource;
}

TEST_P(Clients, ParametersHaveTheirDefaultsAndLimits) {
    const int32_t defaults[] = {0, 0, 1, 1, 0, 4, 0, 0, 0, 1, 0, 12, 0, 1, 100000, -1, 5000, 0, 0, 0, 6, 3, 0};
    for (uint32_t id = 1; id <= 23; ++id) EXPECT_EQ(parameter(id), defaults[id - 1]) << id;

    EXPECT_OK(ksrSetParam(12345, 13, 7));
    EXPECT_EQ(parameter(13), 0);
    EXPECT_STATUS(17, ksrSetParam(library.client, 0, 1));
    EXPECT_STATUS(17, ksrSetParam(library.client, 24, 1));
    EXPECT_STATUS(16, ksrSetParam(12345, 1, 1));
    EXPECT_OK(ksrMatcherSetAccuracy(library.client, 3));
    EXPECT_STATUS(17, ksrMatcherSetAccuracy(library.client, 4));
    EXPECT_EQ(parameter(15), 1000000);
}

TEST_P(Clients, MatchersFollowTheParametersAndTheNewestAnswers) {
    KsrClient& client = *ksrSafeGetClient(library.client);
    Resource& first = open(client, client.matchers);
    Resource& second = open(client, client.matchers);
    EXPECT_OK(ksrMatcherSetAccuracy(library.client, 1));
    EXPECT_OK(ksrSetParam(library.client, 6, 21));
    EXPECT_OK(ksrSetParam(library.client, 10, 0));
    EXPECT_EQ(first.accuracy, 10000);
    EXPECT_EQ(first.answer, 42);
    second.answer = 7;
    EXPECT_EQ(parameter(6), 7);
    EXPECT_EQ(parameter(15), 10000);
}

TEST_P(Clients, DestructionClosesMatchersThenDatabasesThenSensors) {
    const ClientPtr client = ksrSafeGetClient(library.client);
    std::string closed;
    open(*client, client->sensors, [&] { closed += 's'; });
    open(*client, client->databases, [&] { closed += 'd'; });
    open(*client, client->sensors, [&] { closed += 's'; });
    open(*client, client->matchers, [&] {
        closed += 'm';
        EXPECT_STATUS(214, ksrSetParam(library.client, 1, 1));
    });
    EXPECT_STATUS(17, ksrHandleDestroy(library.client));
    EXPECT_OK(ksrClientDestroy(library.client));
    EXPECT_EQ(closed, "mdss");
    EXPECT_STATUS(16, ksrClientDestroy(library.client));
    EXPECT_FALSE(client->sensors.add(std::make_shared<Resource>())) << "an open that ends late must not be linked";
}

TEST_P(Clients, EightThreadsMakeAndDestroyClientsAndImages) {
    const size_t handlesBefore = ksrSafeCount();
    std::atomic<KsrHandle> shared = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            std::array<uint8_t, 64> pixels{};
            for (int round = 0; round < 40; ++round) {
                KsrHandle client = 0, image = 0;
                ASSERT_OK(::ksrClientCreateSys(library.system, &client));
                ASSERT_OK(ksrImageCreate(&image, pixels.data(), 64, 8, 8, 0));
                // Read another thread's image while a third may be destroying it.
                EXPECT_THAT(ksrImageGetData(shared, pixels.data(), 64), testing::AnyOf(0, 13));
                ksrHandleDestroy(shared.exchange(image));
                ASSERT_OK(ksrClientDestroy(client));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_OK(ksrHandleDestroy(shared));
    EXPECT_EQ(ksrSafeCount(), handlesBefore);
}

TEST_P(Clients, ShutDownFailsTheCallsItOvertakesAndFreesEverything) {
    KsrHandle image = 0;
    ASSERT_OK(ksrImageCreate(&image, nullptr, 100, 0, 0, 0));
    const std::weak_ptr forgotten = ksrSafeGetImage(image);
    const std::weak_ptr system = library.system->shared_from_this();

    PalEvent busy;
    std::thread caller([&busy, running = library.system] {
        for (KsrHandle client = 0; ::ksrClientCreateSys(running, &client) == PAL_STATUS_SUCCESS;) busy.set();
    });
    busy.wait(kForever);
    library.stop();
    caller.join();
    EXPECT_TRUE(forgotten.expired());
    EXPECT_TRUE(system.expired());
    EXPECT_STATUS(54, ksrHandleDestroy(image));
}

TEST_P(Clients, NeitherASecondStartNorAShutDownFromACallbackDisturbsTheSystem) {
    KsrSystem* second = library.system;
    EXPECT_STATUS(46, ksrStartup(&second, 0, nullptr));
    EXPECT_EQ(second, nullptr);

    EXPECT_STATUS(208, ksrCallAndWait(*library.system, kForever, [&](auto done) {
                      palWorkItemQueue(library.system->apiQueue,
                                       makeWorkItem(99, [=, this] { done(ksrShutdown(library.system)); }));
                      return PAL_STATUS_SUCCESS;
                  }));
    // Sensor control calls back from its own entries too, which without a service thread run outside the pump.
    EXPECT_STATUS(208, scsRun(*library.system->scs, [&] { return ksrShutdown(library.system); }));
    EXPECT_EQ(parameter(12), 12);
}

TEST(ShutDown, FreesNothingUnderAThreadThatDoesNotStopAndCanBeTriedAgain) {
    for (const bool inDatabase : {false, true}) {
        SCOPED_TRACE(inDatabase ? "database worker" : "service thread");
        test::TestClock clock;
        PalEvent stuck, released;
        test::Library library;
        const std::weak_ptr system = library.system->shared_from_this();
        KsrHandle image = 0;
        ASSERT_OK(ksrImageCreate(&image, nullptr, 100, 0, 0, 0));
        palWorkItemQueue(inDatabase ? library.system->dss->queue : library.system->apiQueue, makeWorkItem(99, [&] {
                             stuck.set();
                             released.wait(kForever);
                         }));
        stuck.wait(kForever);

        clock.setSpeed(100);
        EXPECT_STATUS(208, ksrShutdown(library.system));
        clock.setSpeed(1);
        EXPECT_EQ(ksrImageGetAllocSize(image), 100u);

        released.set();
        library.stop();
        EXPECT_TRUE(system.expired());
    }
}

// While shut-down waits for the service thread, which a work item holds, the clock stands still: nothing that it
// begins may wait for its turn, and every call that busy threads make from then on fails at once.
TEST(ShutDown, FailsEveryCallMadeOnceItHasBegunAndThenLetsTheLibraryStartAgain) {
    test::TestClock clock;
    test::Library library;
    constexpr int kThreads = 8;
    std::array<std::atomic<PalStatus>, kThreads> lastStatus{};
    std::atomic<bool> over = false;
    std::vector<std::jthread> busy;
    for (auto& status : lastStatus) {
        KsrHandle client = 0;
        ASSERT_OK(::ksrClientCreateSys(library.system, &client));
        busy.emplace_back([&, client] {
            for (int32_t value = 0; !over;) status = ksrGetParam(client, KSR_PARAM_ENROLL_CAPTURES, &value);
        });
    }

    PalEvent held, release;
    palWorkItemQueue(library.system->apiQueue, makeWorkItem(99, [&] {
                         held.set();
                         release.wait(kForever);
                     }));
    held.wait(kForever);
    clock.setSpeed(0);
    std::atomic<int64_t> shutDown = -1, created = -1;
    std::jthread stopping([&, system = std::exchange(library.system, nullptr)] {
        shutDown = ::ksrShutdown(system);
        KsrHandle client = 0;
        created = ::ksrClientCreateSys(system, &client);
    });
    const bool failing = test::eventually([&] {
        return std::ranges::all_of(lastStatus, [](const auto& status) { return status != PAL_STATUS_SUCCESS; });
    });
    clock.setSpeed(1);  // so that a shut-down that waits its turn for each client ends
    release.set();
    EXPECT_TRUE(failing);
    stopping.join();
    EXPECT_EQ(shutDown, PAL_STATUS_SUCCESS);
    EXPECT_EQ(created, KSR_STATUS_NO_SYSTEM);
    // A thread's last call may have been made while its client was closing: each must make one more after the end.
    EXPECT_TRUE(test::eventually([&] {
        return std::ranges::all_of(
            lastStatus, [](const auto& status) { return ::ksr::statusOf(status.load()) == KSR_STATUS_UNKNOWN_CLIENT; });
    }));
    over = true;
    busy.clear();

    library.start();
    EXPECT_OK(ksrSetParam(library.client, KSR_PARAM_ENROLL_CAPTURES, 3));
}

// Calls on a sensor and on database objects that other threads hold, made once shut-down has begun. While it waits for
// the service thread, which a work item holds, on a clock that stands still, these calls would be served without it:
// the sensor's from what the library knows of the device, the database's on its worker.
TEST(ShutDown, FailsCallsOnTheSensorsAndDatabasesThatOtherThreadsHold) {
    test::TestClock clock;
    test::SensorRig rig;
    rig.plugAndOpen();
    KsrHandle database = 0, appStorage = 0, user = 0;
    ASSERT_OK(::ksrDatabaseOpenA(rig.library.client, "file://held.db", &database));
    ASSERT_OK(::ksrDatabaseCreateAppStorage(database, "app", 0, &appStorage));
    ASSERT_OK(::ksrDatabaseCreateUser(appStorage, &user));
    const uint8_t name[] = {'a', 'n', 'n'};
    ASSERT_OK(::ksrDatabaseSetUserData(user, 1, name, sizeof name));

    using Call = std::function<PalStatus()>;
    const std::vector<Call> onSensor{[&] {
                                         KsrDeviceInfo info{};
                                         return ::ksrSensorGetDeviceInfo(rig.sensor, &info);
                                     },
                                     [&] {
                                         KsrSensorUid uid{};
                                         return ::ksrSensorGetUID(rig.sensor, &uid);
                                     },
                                     [&] { return ::ksrUpdateEFIImage(rig.sensor); }};
    // A device's pre-boot image is updated once, whatever that answers; later calls answer 0 without the service
    // thread.
    ::ksrUpdateEFIImage(rig.sensor);
    const std::vector<Call> onDatabase{
        [&] {
            uint32_t count = 0;
            return ::ksrDatabaseGetUserCount(appStorage, &count);
        },
        [&] {
            uint8_t* data = nullptr;
            uint32_t length = 0;
            const PalStatus status = ::ksrDatabaseGetUserData(user, 1, &data, &length);
            ::ksrBufferFree(data);
            return status;
        },
        [&, tag = uint32_t{2}]() mutable { return ::ksrDatabaseSetUserData(user, tag++, name, sizeof name); },
        [&] {
            KsrHandle another = 0;
            return ::ksrDatabaseCreateUser(appStorage, &another);
        }};

    // Each thread makes its calls once before shut-down, and once after it has begun.
    PalEvent go(PalEvent::Reset::Manual);
    struct Holder {
        const std::vector<Call>* calls;
        std::vector<PalStatus> before, after;
        std::atomic<bool> done = false;
    };
    std::array<Holder, 2> holders{Holder{&onSensor}, Holder{&onDatabase}};
    std::latch served(std::ssize(holders));
    std::vector<std::jthread> threads;
    for (Holder& holder : holders) {
        threads.emplace_back([&go, &served, &holder] {
            for (const Call& call : *holder.calls) holder.before.push_back(call());
            served.count_down();
            go.wait(kForever);
            for (const Call& call : *holder.calls) holder.after.push_back(call());
            holder.done = true;
        });
    }

    served.wait();
    PalEvent held, release;
    palWorkItemQueue(rig.library.system->apiQueue, makeWorkItem(99, [&] {
                         held.set();
                         release.wait(kForever);
                     }));
    held.wait(kForever);
    clock.setSpeed(0);
    KsrSystem* const system = std::exchange(rig.library.system, nullptr);
    std::atomic<int64_t> shutDown = -1;
    std::jthread stopping([&] { shutDown = ::ksrShutdown(system); });
    ASSERT_TRUE(test::eventually([&] { return system->stopping.load(); }));
    go.set();
    const bool answered = test::eventually([&] { return std::ranges::all_of(holders, &Holder::done); });
    clock.setSpeed(1);
    release.set();
    threads.clear();
    stopping.join();

    EXPECT_TRUE(answered) << "a call waited for the service thread";
    EXPECT_EQ(shutDown, PAL_STATUS_SUCCESS);
    for (const Holder& holder : holders) {
        EXPECT_THAT(holder.before, testing::Each(PAL_STATUS_SUCCESS));
        EXPECT_THAT(holder.after, testing::Each(KSR_STATUS_CLIENT_CLOSING));
    }
    std::filesystem::remove("held.db");
}

// Threads that are inside blocking calls when shut-down begins: the waits that shut-down takes down under them must end
// by their completions, not by time-outs, for the library's clock stands still meanwhile.
TEST(ShutDown, EndsUnderThreadsInBlockingCallsAndThenLetsTheLibraryStartAgain) {
    test::TestClock clock;
    test::Library library;
    constexpr int kThreads = 8;
    std::array<std::atomic<int>, kThreads> rounds{};
    std::vector<std::jthread> busy;
    for (std::atomic<int>& round : rounds) {
        busy.emplace_back([&round, system = library.system] {
            for (KsrHandle client = 0;; ::ksrClientDestroy(client)) {
                const PalStatus created = ::ksrClientCreateSys(system, &client);
                if (created == KSR_STATUS_NO_SYSTEM) return;
                KsrHandle matcher = 0;
                if (created == PAL_STATUS_SUCCESS && ::ksrMatcherOpen(client, KSR_MATCHER_M1, &matcher) == 0) {
                    ::ksrMatcherClose(matcher);
                }
                ++round;
            }
        });
    }
    ASSERT_TRUE(
        test::eventually([&] { return std::ranges::all_of(rounds, [](const auto& round) { return round > 3; }); }));

    clock.setSpeed(0);
    std::atomic<int64_t> shutDown = -1;
    std::jthread stopping([&, system = std::exchange(library.system, nullptr)] { shutDown = ::ksrShutdown(system); });
    const bool ended = test::eventually([&] { return shutDown != -1; });
    clock.setSpeed(1);
    EXPECT_TRUE(ended);
    stopping.join();
    EXPECT_EQ(shutDown, PAL_STATUS_SUCCESS);
    busy.clear();

    library.start();
    EXPECT_OK(ksrSetParam(library.client, KSR_PARAM_ENROLL_CAPTURES, 3));
}

TEST(OutputFormats, AreSetAndClearedSinglyOrTogetherIfTheirBitsFit) {
    using enum OutputFormat::Kind;
    constexpr OutputFormat kWide{Wide6, 24, 7}, kNarrow{Narrow, 8, 9};
    OutputFormats formats;
    EXPECT_OK(formats.set(3, kWide));
    EXPECT_OK(formats.set(1, kNarrow));
    EXPECT_OK(formats.clear(2));
    EXPECT_STATUS(17, formats.set(0, {Wide5, 8, 0}));
    EXPECT_STATUS(17, formats.set(0, {Narrow, 16, 0}));
    EXPECT_STATUS(17, formats.set(0, {OutputFormat::Kind{4}, 16, 0}));
    EXPECT_STATUS(17, formats.clear(4));
    EXPECT_TRUE(formats.get() == (OutputFormats::Table{kWide, kNarrow, std::nullopt}));
}

}  // namespace
}  // namespace ksr
