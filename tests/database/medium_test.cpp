// Databases on a medium that can fail, stall, go away and be backed up, as a sensor's flash can.

#include <thread>

#include "dss/subsystem.h"
#include "pal/settings.h"
#include "tests/database/fixture.h"
#include "tests/flash/memory_flash.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

struct Sensor {
    MemoryFlash chip{0x40000};
    std::atomic<bool> plugged = true;
    std::atomic<KsrHandle> handle = 1;
    int bindings = 0;
};

class SensorMedium final : public DssMedium {
public:
    explicit SensorMedium(Sensor& sensor) : sensor_(sensor) { ++sensor_.bindings; }

    Result<std::unique_ptr<FssBlockDevice>> openDevice() override { return sensor_.chip.open(); }
    bool present() const override { return sensor_.plugged; }
    KsrHandle sensorHandle() const override { return sensor_.handle; }
    Result<uint32_t> backupSize() override { return sensor_.chip.deviceSize; }
    Result<Bytes> backup(uint32_t) override { return sensor_.chip.bytes; }
    PalStatus restore(ByteView image) override {
        if (image.size() != sensor_.chip.deviceSize) return PAL_STATUS_INVALID_PARAMETER;
        sensor_.chip.bytes = copyOf(image);
        return PAL_STATUS_SUCCESS;
    }
    PalStatus unbind() override {
        --sensor_.bindings;
        return PAL_STATUS_SUCCESS;
    }

private:
    Sensor& sensor_;
};

class DatabaseOnMedium : public testing::Test {
protected:
    DatabaseOnMedium() {
        subsystem.bindSensor = [this](const ClientPtr&, const std::string&) {
            return std::make_unique<SensorMedium>(sensor);
        };
        database = openDatabase(library.client, "sensor://one");
        app = openAppStorage(database);
        addUser(app, "ann");
    }

    ~DatabaseOnMedium() override {
        library.stop();
        EXPECT_EQ(sensor.bindings, 0);
    }

    // The next write waits for `resume`.
    void stallNextWrite() {
        sensor.chip.beforeWrite = [this, first = true](uint32_t, ByteView) mutable {
            if (!std::exchange(first, false)) return PAL_STATUS_SUCCESS;
            stalled.set();
            return resume.wait(kForever);
        };
    }

    void awaitQueued(DssWorkId id) {
        while (!subsystem.queue.find([id](const WorkItem& item) { return item.is(id); })) std::this_thread::yield();
    }

    // Until the call has timed out: it may not have read the clock yet.
    void runOutTheClock(const std::atomic<bool>& returned) {
        for (; !returned; std::this_thread::yield()) clock.advance(kDssCallTimeout);
    }

    TestClock clock{0};
    Sensor sensor;
    PalEvent stalled;
    PalEvent resume;
    Library library;
    DssSubsystem& subsystem = *library.system->dss;
    KsrHandle database = 0;
    KsrHandle app = 0;
    KsrHandle unused = 0;
};

TEST_F(DatabaseOnMedium, FailedWriteBackIsReportedAndKeepsTheOldFile) {
    const KsrHandle user = opened(::ksrDatabaseOpenFirstUser, app);
    ASSERT_OK(::ksrDatabaseDeleteUserData(user, 1));
    ASSERT_OK(set(::ksrDatabaseSetUserData, user, 1, std::string(2000, 'x')));
    int writesLeft = 3;
    sensor.chip.beforeWrite = [&](uint32_t, ByteView) {
        return --writesLeft < 0 ? PAL_STATUS_WRITE_FAILED : PAL_STATUS_SUCCESS;
    };
    EXPECT_STATUS(PAL_STATUS_WRITE_FAILED, ::ksrDatabaseCloseAppStorage(app));

    app = openAppStorage(database);
    EXPECT_EQ(userNames(app), Names{"ann"}) << "still readable while nothing can be written";
    EXPECT_STATUS(PAL_STATUS_WRITE_FAILED, ::ksrDatabaseDeleteUser(opened(::ksrDatabaseOpenFirstUser, app)));
    sensor.chip.beforeWrite = nullptr;
    addUser(app, "bob");
    EXPECT_EQ(userNames(app), (Names{"ann", "bob"}));
}

TEST_F(DatabaseOnMedium, UnpluggedSensorAllowsOnlyClosing) {
    const KsrHandle user = opened(::ksrDatabaseOpenFirstUser, app);
    sensor.plugged = false;
    EXPECT_EQ(get(::ksrDatabaseGetUserData, user, 1), "status 19");
    EXPECT_STATUS(PAL_STATUS_SENSOR_NOT_FOUND, ::ksrDatabaseEraseDatabase(library.client, database));
    EXPECT_OK(::ksrDatabaseCloseUser(user));
    EXPECT_OK(::ksrDatabaseClose(database));
}

TEST_F(DatabaseOnMedium, SensorThatLostItsHandleIsNotWrittenAtTheClose) {
    addUser(app, "bob");  // so that a close would save the tree
    const Bytes before = sensor.chip.bytes;
    sensor.handle = 0;
    EXPECT_STATUS(PAL_STATUS_FAILED, ::ksrDatabaseClose(database));
    EXPECT_TRUE(sensor.chip.bytes == before);
    sensor.handle = 1;
    EXPECT_EQ(userNames(openAppStorage(openDatabase(library.client, "sensor://one"))), (Names{"ann", "bob"}));
}

TEST_F(DatabaseOnMedium, RestoreBringsEverySharerToTheImage) {
    const KsrHandle sharer = openAppStorage(openDatabase(library.client, "sensor://ONE"));
    uint32_t length = 0;
    ASSERT_OK(::ksrDatabaseBackup(database, nullptr, &length));
    Bytes image(length);
    ASSERT_OK(::ksrDatabaseBackup(database, image.data(), &length));
    addUser(app, "bob");
    const KsrHandle pending = newUser(sharer, "cat");

    ASSERT_OK(::ksrDatabaseRestore(database, image.data(), length));
    EXPECT_OK(::ksrDatabaseCloseUser(pending));
    EXPECT_EQ(userNames(sharer), Names{"ann"});

    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ::ksrDatabaseRestore(database, image.data(), length - 1));
    EXPECT_STATUS(DSS_STATUS_NO_VOLUME, ::ksrDatabaseOpenFirstUser(sharer, &unused));
    EXPECT_EQ(userNames(openAppStorage(openDatabase(library.client, "sensor://one"))), Names{"ann"});
}

TEST_F(DatabaseOnMedium, RestoreIsLoggedOnlyOnceTheVolumeIsBack) {
    if (!logsAreReadable()) GTEST_SKIP() << "no event log to read";
    const uint32_t reported = palEventLogSetTypeMask(PAL_EVENTLOG_INFORMATION);
    const auto restoresLogged = [] { return std::ranges::count(loggedEvents(), 0x40040016u, &LoggedEvent::id); };
    uint32_t length = 0;
    ASSERT_OK(::ksrDatabaseBackup(database, nullptr, &length));
    Bytes image(length);
    ASSERT_OK(::ksrDatabaseBackup(database, image.data(), &length));
    ASSERT_OK(::ksrDatabaseRestore(database, image.data(), length));
    EXPECT_EQ(restoresLogged(), 1);

    // The medium takes an image of the right size, on which no volume mounts.
    const Bytes unmountable(length, 0);
    EXPECT_STATUS(FSS_STATUS_BAD_HEADER, ::ksrDatabaseRestore(database, unmountable.data(), length));
    EXPECT_EQ(restoresLogged(), 1);
    palEventLogSetTypeMask(reported);
}

TEST_F(DatabaseOnMedium, BareNameFormatsThatSensor) {
    ASSERT_OK(::ksrDatabaseFormatDatabaseA(library.client, "one"));
    EXPECT_STATUS(DSS_STATUS_NO_VOLUME, ::ksrDatabaseOpenFirstUser(app, &unused));
    EXPECT_EQ(userNames(openAppStorage(openDatabase(library.client, "sensor://one"))), Names{});
}

TEST_F(DatabaseOnMedium, UserMadeAfterItsCallerGaveUpIsTakenBack) {
    const size_t handles = ksrSafeCount();
    stallNextWrite();
    std::atomic<bool> returned = false;
    std::thread caller([&] {
        EXPECT_STATUS(PAL_STATUS_TIMEOUT, ::ksrDatabaseCreateUser(app, &unused));
        returned = true;
    });
    stalled.wait(kForever);
    runOutTheClock(returned);
    caller.join();
    resume.set();

    EXPECT_EQ(userNames(app), Names{"ann"});
    EXPECT_EQ(ksrSafeCount(), handles);
    EXPECT_EQ(unused, 0u);
}

TEST_F(DatabaseOnMedium, TimeOutWithdrawsOnlyItsOwnWork) {
    dssPost(subsystem, DssWorkId::Close, [this] { resume.wait(kForever); });
    std::vector<std::string> ran;
    const auto call = [&](const char* name, Millis timeout) {
        const auto work = [&ran, name] {
            ran.push_back(name);
            return PAL_STATUS_SUCCESS;
        };
        return dssCall<void>(subsystem, DssWorkId::Backup, work, timeout);
    };
    std::thread patient([&] { EXPECT_OK(call("patient", kForever)); });
    awaitQueued(DssWorkId::Backup);
    EXPECT_STATUS(PAL_STATUS_TIMEOUT, call("hasty", 0));
    resume.set();
    patient.join();
    EXPECT_OK(call("last", kForever));
    EXPECT_EQ(ran, (Names{"patient", "last"}));
}

TEST(DatabaseService, WithoutAWorkerTheCallerRunsIt) {
    DssSubsystem subsystem;
    EXPECT_EQ(*dssCall<int>(subsystem, DssWorkId::CountUsers, [] { return 7; }), 7);
    EXPECT_OK(dssSubsystemDestroy(subsystem));
    EXPECT_STATUS(PAL_STATUS_FAILED, dssCall<int>(subsystem, DssWorkId::CountUsers, [] { return 7; }));
}

}  // namespace
}  // namespace ksr::test
