#include <gmock/gmock.h>

#include "dss/database.h"
#include "pal/text.h"
#include "tests/sensor_database/fixture.h"

namespace ksr::test {
namespace {

const std::string kLongName =
    std::string(20, '.') + "a name that the first page has no room for" + std::string(400, '!');

class DatabaseInSensor : public testing::TestWithParam<const char*> {
protected:
    bool owned() const { return rig.device->profile().ownedMode != sim::SecurityMode::None; }

    FlashRig rig{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(, DatabaseInSensor,
                         testing::Values("sorvix-430", "tulmar", "pelmo-52", "sorvix-421", "sorvix-440", "sorvix-460"),
                         nameOfProfile);

TEST_P(DatabaseInSensor, UsersOutliveAShutDownWithTheDatabaseOpen) {
    rig.openUsers();
    addUser(rig.app, "ann");
    newUser(rig.app, kLongName);
    rig.restart();

    rig.openUsers();
    EXPECT_EQ(userNames(rig.app), (Names{"ann", kLongName}));
    const Bytes flash = rig.wholeChip();
    EXPECT_EQ(textOf(flash).find(std::string(100, '!')) == std::string::npos, owned()) << "an owner's is enciphered";
    EXPECT_OK(::ksrClientDestroy(rig.library.client));
}

TEST_P(DatabaseInSensor, BackupEraseAndRestoreBringEveryUserBack) {
    rig.openUsers();
    addUser(rig.app, "ann");
    addUser(rig.app, kLongName);
    const Bytes image = backupOf(rig.database);
    const size_t tableSize = GetParam() == std::string("sorvix-421") ? 0x10000 : 0x1000;
    EXPECT_EQ(image.size(), owned() ? tableSize + 0x30000 : 0x40000);
    EXPECT_EQ(textOf(image).starts_with("EAT"), owned());

    ASSERT_OK(::ksrDatabaseEraseDatabase(rig.library.client, rig.database));
    rig.app = openAppStorage(rig.database);
    EXPECT_EQ(userNames(rig.app), Names{});
    ASSERT_OK(rig.restore(image));
    EXPECT_EQ(userNames(openAppStorage(rig.database)), (Names{"ann", kLongName}));

    ASSERT_OK(::ksrDatabaseFormatDatabaseA(rig.library.client, rig.host.path().c_str()));
    KsrHandle user = 0;
    EXPECT_STATUS(DSS_STATUS_NO_VOLUME, ::ksrDatabaseOpenFirstUser(rig.app, &user));
    ASSERT_OK(rig.restoreByName(ByteView(image).last(owned() ? 0x30000 : 0x40000))) << "the database area alone";
    const size_t operations = rig.chip().operations();
    ASSERT_OK(rig.restoreByName(image));
    EXPECT_EQ(rig.chip().operations(), operations) << "nothing differs";
    rig.openUsers();
    EXPECT_EQ(userNames(rig.app), (Names{"ann", kLongName}));
}

TEST(SensorDatabase, EveryObjectKnowsTheSensorThatKeepsIt) {
    FlashRig rig("sorvix-430");
    rig.openUsers();
    const KsrHandle stored = opened(::ksrDatabaseCreateTemplate, newUser(rig.app, "ann"));
    const KsrHandle handle = ksrDatabaseSensorHandle(**dssUsable<DssTemplate>(stored));
    EXPECT_NE(handle, rig.sensor) << "the library's own";
    const SensorPtr sensor = ksrSafeGetSensor(handle);
    ASSERT_TRUE(sensor);
    EXPECT_EQ(sensor->deviceName, rig.host.path());
    EXPECT_EQ(ksrDatabaseSensorHandle(**dssUsable<DssDatabase>(openDatabase(rig.library.client))), 0u);
}

TEST(SensorBackup, ARefusedImageChangesNothing) {
    for (const char* profile : {"sorvix-421", "sorvix-440"}) {
        SCOPED_TRACE(profile);
        Bytes foreign;
        {
            FlashRig other(sim::profileNamed(profile, 2));
            other.openUsers();
            foreign = backupOf(other.database);
        }
        FlashRig rig(profile);
        rig.openUsers();
        const KsrHandle pending = newUser(rig.app, "ann");
        const Bytes own = backupOf(rig.database);
        Bytes otherLayout = own;
        otherLayout[3] ^= 0x21 ^ 0x22;
        const Bytes before = rig.wholeChip();

        Bytes longer = foreign;
        longer.push_back(kErasedFlashByte);
        // The layout is weighed first, then the length, and only then whose keys an image holds.
        const struct {
            const char* what;
            ByteView image;
            uint32_t status;
        } refusals[] = {
            {"another's", foreign, 377},
            {"another's, a byte short", slice(foreign, 0, foreign.size() - 1), 17},
            {"another's, a byte long", longer, 17},
            {"another's partition area alone", slice(foreign, 0, own.size() - 0x30000), 17},
            {"the other layout", otherLayout, 377},
            {"the other layout, short", slice(otherLayout, 0, 100), 377},
            {"its own, short", slice(own, 0, 100), 17},
            {"its own, a byte short", slice(own, 0, own.size() - 1), 17},
            {"its own database area, a byte short", ByteView(own).last(0x30000).first(0x30000 - 1), 17},
        };
        for (const auto& refused : refusals) EXPECT_STATUS(refused.status, rig.restore(refused.image)) << refused.what;
        EXPECT_STATUS(377, rig.restoreByName(foreign));
        EXPECT_TRUE(rig.wholeChip() == before);
        EXPECT_OK(::ksrDatabaseCloseUser(pending));
        EXPECT_EQ(userNames(rig.app), Names{"ann"});
    }
}

TEST(SensorBackup, BadArgumentsAreRefused) {
    FlashRig rig("sorvix-430");
    rig.openUsers();
    Bytes image = backupOf(rig.database);
    auto length = static_cast<uint32_t>(image.size() - 1);
    const KsrHandle client = rig.library.client;
    EXPECT_STATUS(17, ::ksrDatabaseBackup(rig.database, image.data(), &length));
    EXPECT_STATUS(17, ::ksrDatabaseRestoreExA(client, nullptr, image.data(), length));
    EXPECT_STATUS(40, ::ksrDatabaseRestoreExA(client, "name", nullptr, length));
    EXPECT_STATUS(16, ::ksrDatabaseRestoreExA(0, "name", image.data(), length));
    EXPECT_STATUS(6, ::ksrDatabaseRestoreExA(client, "file://db", image.data(), length));
    EXPECT_STATUS(19, ::ksrDatabaseRestoreExA(client, "no such sensor", image.data(), length));
    EXPECT_OK(::ksrDatabaseRestoreExW(client, palStrToWide(rig.locator())->c_str(), image.data(), length + 1));
    storeBytes(image, 0, viewOf("EAT\x22"));
    EXPECT_STATUS(377, rig.restoreByName(image));
}

TEST(SensorBackup, ARestoreThatDoesNotReadBackIsAFailure) {
    FlashRig rig("sorvix-430");
    rig.openUsers();
    addUser(rig.app, "ann");
    const Bytes image = backupOf(rig.database);
    rig.closeUsers();
    ASSERT_OK(::ksrDatabaseFormatDatabaseA(rig.library.client, rig.host.path().c_str()));
    const auto area = static_cast<uint32_t>(rig.chip().size() - image.size());
    rig.chip().wearOut(area + 18);  // the marker in the header of the area's first block
    EXPECT_STATUS(FSS_STATUS_VERIFY_FAILED, rig.restoreByName(image));
}

TEST(SensorBackup, MendsADamagedPartitionTableEvenIfPowerFailsMeanwhile) {
    for (const sim::FlashPart& chip : {sim::kW25X40A, sim::kM25P40}) {
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(testing::Message() << "sectors " << chip.hasSectors << ", cut " << cut);
            FlashRig rig(withFlash("sorvix-440", chip));
            rig.chip().poke(0x2000, viewOf("_RUZ"));
            rig.openUsers();
            addUser(rig.app, "ann");
            rig.closeUsers();
            rig.openUsers();
            const Bytes image = backupOf(rig.database);
            rig.closeUsers();

            rig.chip().poke(0x1100, Bytes(16));
            ASSERT_EQ(rig.restart(), KSR_STATUS_SECURITY_FAILED);
            rig.chip().cutPowerAt(cut ? 3 : 0);
            ASSERT_EQ(rig.restoreByName(image) != PAL_STATUS_SUCCESS, cut);
            if (cut) rig.awaitReady();
            ASSERT_EQ(rig.restart(), 0u);
            rig.openUsers();
            EXPECT_EQ(userNames(rig.app), Names{"ann"});
            EXPECT_EQ(textOf(rig.chip().peek(0x2000, 4)), "_RUZ");
        }
    }
}

TEST(SensorBackup, BringsBackTheKeysThatAnEraseOfTheFlashTook) {
    Bytes foreign;
    {
        FlashRig other(sim::profileNamed("sorvix-421", 2));
        other.openUsers();
        foreign = backupOf(other.database);
    }
    FlashRig rig("sorvix-421");
    rig.openUsers();
    addUser(rig.app, "ann");
    const Bytes image = backupOf(rig.database);

    for (const bool channelLost : {false, true}) {
        SCOPED_TRACE(channelLost);
        rig.closeUsers();
        ASSERT_OK(::ksrSensorEraseSensorFlash(rig.sensor));
        if (channelLost) {
            ASSERT_EQ(rig.restart(), KSR_STATUS_SECURITY_FAILED);
            EXPECT_STATUS(KSR_STATUS_CHANNEL_SETUP_FAILED, rig.restoreByName(foreign));
        }
        ASSERT_OK(rig.restoreByName(image));
        ASSERT_EQ(rig.restart(), 0u);
        rig.openUsers();
        EXPECT_EQ(userNames(rig.app), Names{"ann"});
    }
}

TEST(SensorReplug, OpenHandlesComeBackAndSeeWhatChangedMeanwhile) {
    FlashRig rig("sorvix-430");
    rig.openUsers();
    addUser(rig.app, "ann");
    addUser(rig.app, "bob");
    const Bytes withBob = rig.wholeChip();
    ASSERT_OK(::ksrDatabaseEraseDatabase(rig.library.client, rig.database));
    const KsrHandle app = openAppStorage(rig.database);

    rig.events.clear();
    rig.host.unplug();
    rig.events.await(KSR_EVENT_SENSOR_DETACHED);
    KsrHandle unused = 0;
    EXPECT_STATUS(19, ::ksrDatabaseOpenFirstUser(app, &unused));
    EXPECT_STATUS(19, ::ksrDatabaseOpenA(rig.library.client, rig.locator().c_str(), &unused));
    rig.chip().poke(0, withBob);
    rig.host.replug();
    rig.awaitReady();

    rig.openUsers();
    addUser(app, "cy");
    EXPECT_EQ(userNames(rig.app), (Names{"ann", "bob", "cy"}));
    rig.host.unplug();  // and the library shuts down with both databases open
}

TEST(SensorReplug, ADatabaseDoesNotOutliveItsOwner) {
    FlashRig rig("sorvix-421");
    rig.openUsers();
    const KsrHandle pending = newUser(rig.app, "ann");
    rig.events.clear();
    ASSERT_THAT(::ksrSensorResetOwner(rig.sensor, &kOwnerKey, nullptr, nullptr), testing::AnyOf(0, PAL_STATUS_TIMEOUT));
    rig.awaitReady();

    rig.openUsers();
    EXPECT_STATUS(DSS_STATUS_NO_VOLUME, ::ksrDatabaseCloseUser(pending));
    EXPECT_EQ(userNames(rig.app), Names{});
}

// Only the service thread can carry the database's flash commands to the sensor, so a database call from a callback on
// that thread cannot be served before the callback returns.
TEST(SensorDatabaseCalledBack, OnTheServiceThreadGivesUpAtOnceAndChangesNothing) {
    struct CalledBack {
        static void KSR_CALL hear(KsrHandle, void* context, const KsrEvent* event) {
            auto& self = *static_cast<CalledBack*>(context);
            if (event->id != KSR_EVENT_SWIPE_REQUESTED || self.requests != -1) return;
            const size_t before = self.rig->requests;
            uint32_t count = 0;
            self.count = ::ksrDatabaseGetUserCount(self.rig->app, &count);
            KsrHandle user = 0;
            self.create = ::ksrDatabaseCreateUser(self.rig->app, &user);
            self.requests = static_cast<int64_t>(self.rig->requests - before);
        }
        static void KSR_CALL captured(KsrHandle, PalStatus, void*) {}
        FlashRig* rig;
        std::atomic<int64_t> count = -1, create = -1, requests = -1;
    };
    FlashRig rig("sorvix-430");
    rig.openUsers();
    addUser(rig.app, "ann");
    CalledBack calledBack{&rig};
    ASSERT_OK(::ksrSensorEventsAddCallback(rig.sensor, CalledBack::hear, &calledBack));
    ASSERT_OK(::ksrSensorGetFingerprintAsyncA(rig.sensor, CalledBack::captured, &calledBack, nullptr));
    ASSERT_TRUE(eventually([&] { return calledBack.requests != -1; }));
    EXPECT_OK(::ksrSensorAbortFingerprint(rig.sensor));

    EXPECT_EQ(calledBack.count, PAL_STATUS_TIMEOUT);
    EXPECT_EQ(calledBack.create, PAL_STATUS_TIMEOUT);
    EXPECT_EQ(calledBack.requests, 0) << "the sensor heard nothing of them";
    EXPECT_EQ(userNames(rig.app), Names{"ann"});
}

TEST(SensorWithoutServiceThread, KeepsADatabaseAndShutsDownWithItOpen) {
    sim::Host host;
    host.plug(std::make_shared<sim::Sensor>("sorvix-430"));
    Library library(KSR_STARTUP_NO_SERVICE_THREAD);
    const std::string locator = "sensor://" + host.path();
    KsrHandle database = 0;
    ASSERT_TRUE(eventually([&] { return ::ksrDatabaseOpenA(library.client, locator.c_str(), &database) == 0; }));
    const KsrHandle app = openAppStorage(database);
    addUser(app, "ann");
    EXPECT_EQ(userNames(app), Names{"ann"});
}

}  // namespace
}  // namespace ksr::test
