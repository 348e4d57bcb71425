/*
 * Runs a simulated sensor through gaining, keeping and losing its owner, and through the backup
 * that protects its partition table meanwhile. Most tests plant a marker or damage in the
 * simulated flash, call the library, then read back the flash, the registry value "RAW" or the log
 * of commands. A cold start that returns 0 is the usual proof that sensor and host still share
 * working keys. Faults must be injected before the call they are meant to hit, and a marker
 * planted after the last step that may erase it.
 */
#include "pal/settings.h"
#include "scs/flash/partition_table.h"
#include "scs/flash/raw_backup.h"
#include "scs/security/protected_data.h"
#include "tests/secure/rig.h"

namespace ksr::test {
namespace {

constexpr uint32_t kDatabaseAddress = 0x50000;
const Bytes kLeftover(16, 0x42);

// The key defaults to the one the rigs own their sensors with, so a test names a key only when it
// wants a different one.
PalStatus setOwner(const SensorRig& rig, const KsrOwnerKey* key = &kOwnerKey) {
    return ::ksrSensorSetOwner(rig.sensor, key, nullptr, nullptr);
}

PalStatus resetOwner(const SensorRig& rig, const KsrOwnerKey* key = &kOwnerKey) {
    return ::ksrSensorResetOwner(rig.sensor, key, nullptr, nullptr);
}

// A missing value and an empty one both count as no backup.
bool hasBackup(const SensorRig& rig) { return !palRegReadBinary(settingsKeyOf(rig), "RAW").empty(); }

// True only while all 16 marker bytes are intact, so a false answer means that the region was
// erased or overwritten.
bool holdsLeftover(const SensorRig& rig) { return rig.device->flash().peek(kDatabaseAddress, 16) == kLeftover; }

Bytes uidOf(const SensorRig& rig) {
    KsrSensorUid uid{};
    EXPECT_OK(::ksrSensorGetUID(rig.sensor, &uid));
    return copyOf(uid.identifier);
}

class Ownership : public testing::TestWithParam<const char*> {};

TEST_P(Ownership, IsTakenKeptAndReset) {
    SensorRig rig(GetParam());
    rig.device->flash().poke(kDatabaseAddress, kLeftover);
    rig.host.plug(rig.device);
    EXPECT_EQ(rig.awaitReady(), KSR_STATUS_SENSOR_UNOWNED);
    rig.open();
    EXPECT_THAT(securityInfoOf(rig), testing::FieldsAre(1u, 0u, 0u, 0u));
    EXPECT_STATUS(KSR_STATUS_COMMAND_NOT_ALLOWED, resetOwner(rig));

    takeOwnership(rig);
    EXPECT_FALSE(holdsLeftover(rig));
    EXPECT_FALSE(hasBackup(rig));
    EXPECT_STATUS(KSR_STATUS_COMMAND_NOT_ALLOWED, setOwner(rig));
    const Bytes firstUid = uidOf(rig);
    // Sealed under the first owner and kept to the end: it must still open after a restart, and no
    // longer once a second owner has been set.
    const SecretBytes record = *scsSensorSignEncTemplateData(scsOf(rig), viewOf("a template"), Bytes(32));

    rig.device->flash().poke(kDatabaseAddress, kLeftover);
    // The four bytes are read as a little-endian number, so 4, 3, 2, 1 comes back as 0x01020304 in
    // the last field below. Their place depends on the layout: offset 31 on minor version 21,
    // otherwise 0x201F.
    rig.device->flash().poke(rig.device->profile().minor == 21 ? 31 : 0x2000 + 31, Bytes{4, 3, 2, 1});
    EXPECT_EQ(coldStart(rig), 0u);
    EXPECT_THAT(securityInfoOf(rig), testing::FieldsAre(1u, 1u, 1u, 0x01020304u));
    EXPECT_EQ(uidOf(rig), firstUid);
    // Taking ownership erased this marker earlier, but a restart under the same owner must leave
    // it alone.
    EXPECT_TRUE(holdsLeftover(rig));
    EXPECT_OK(scsSensorDecVerifyTemplateData(scsOf(rig), record));

    ASSERT_OK(resetOwner(rig));
    EXPECT_EQ(rig.awaitReady(), KSR_STATUS_SENSOR_UNOWNED);
    EXPECT_FALSE(rig.device->owned());
    EXPECT_FALSE(holdsLeftover(rig));

    rig.close();
    rig.open();
    takeOwnership(rig);
    EXPECT_NE(uidOf(rig), firstUid);
    EXPECT_STATUS(KSR_STATUS_MATCH_NOT_CONFIRMED, scsSensorDecVerifyTemplateData(scsOf(rig), record));
}

TEST_P(Ownership, TheNewKeysSurviveAPowerCutWhileTheyAreWritten) {
    SensorRig rig(GetParam());
    rig.plugAndOpen();
    // The failed handshake stops the call after the copy went to the registry, which leaves the
    // backup that the rest of the test depends on.
    rig.device->inject({.kind = FaultKind::ErrorStatus, .command = Command::Handshake});
    EXPECT_THAT(setOwner(rig), testing::AnyOf(KSR_STATUS_CHANNEL_NOT_ESTABLISHED, PAL_STATUS_TIMEOUT));
    ASSERT_EQ(rig.awaitReady(), KSR_STATUS_SECURITY_FAILED);
    ASSERT_TRUE(hasBackup(rig));

    rig.library.stop();
    rig.host.unplug();
    // Set while the library is stopped, so that the cut strikes the restoring of the table after
    // the replug and not an earlier write.
    rig.device->flash().cutPowerAt(3);  // in the table, behind its head page
    rig.library.start();
    const size_t arrivals = rig.host.counts().arrivals;
    rig.host.replug();
    // One arrival is the replug itself and the second is the sensor coming back after the cut.
    // With 3 arrivals before, it waits for at least 5.
    ASSERT_TRUE(eventually([&] { return rig.host.counts().arrivals >= arrivals + 2; }));

    EXPECT_EQ(coldStart(rig), 0u);
    EXPECT_FALSE(hasBackup(rig));
    // The backup is gone by now, so this second start succeeds only if the table in the flash is
    // whole.
    EXPECT_EQ(coldStart(rig), 0u);
}

INSTANTIATE_TEST_SUITE_P(, Ownership, testing::ValuesIn(kOwnableProfiles), nameOfProfile);

TEST(OwnerKey, Firmware421WantsOneAndTheSameAgain) {
    SensorRig rig("sorvix-421");
    rig.plugAndOpen();
    const Bytes other(65, 7);
    const KsrOwnerKey tooLong{65, other.data()}, empty{0, other.data()}, null{8, nullptr}, wrong{8, other.data()};
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, setOwner(rig, &tooLong));
    // The cast gives all three elements one type; a bare nullptr would keep the list's type from
    // being deduced.
    for (const KsrOwnerKey* key : {&empty, &null, static_cast<const KsrOwnerKey*>(nullptr)}) {
        EXPECT_STATUS(PAL_STATUS_NULL_ARGUMENT, setOwner(rig, key));
    }
    // Bad keys must be refused before the sensor is disturbed, hence no reset at all.
    EXPECT_EQ(rig.device->count(Command::Reset), 0u);

    takeOwnership(rig);
    EXPECT_STATUS(KSR_STATUS_COMMAND_NOT_ALLOWED, resetOwner(rig, &wrong));
    EXPECT_TRUE(rig.device->owned());
    // Where the logs cannot be read, this passes without checking anything.
    EXPECT_TRUE(!logsAreReadable() || wasLogged(0xC0040019));

    uint16_t total = 0, remaining = 0;
    EXPECT_OK(::ksrSensorGetOwnershipInfo(rig.sensor, &total, &remaining));
    // The unary plus promotes both counts to int, the type of the literals. One ownership was
    // used, so 99 of 100 remain.
    EXPECT_EQ(std::pair(+total, +remaining), std::pair(100, 99));
}

TEST(OwnershipFailure, ASensorWithNoOwnershipLeftIsNotResetAndKeepsItsTimeOuts) {
    for (const char* name : kChannelProfiles) {
        sim::Profile profile = sim::profileNamed(name);
        profile.ownerships = 0;
        SensorRig rig(profile);
        rig.plugAndOpen();
        const Millis usual = rig.host.pipeTimeout(sim::Pipe::Reply);
        // The second attempt would show a time-out or state that the first one had left changed.
        for (int attempt = 0; attempt < 2; ++attempt) EXPECT_STATUS(KSR_STATUS_OWNERSHIP_EXHAUSTED, setOwner(rig));
        EXPECT_EQ(rig.device->count(Command::Reset), 0u);
        EXPECT_EQ(rig.host.pipeTimeout(sim::Pipe::Reply), usual);
        EXPECT_EQ(rig.host.pipeTimeout(sim::Pipe::Request), usual);
        EXPECT_FALSE(hasBackup(rig));
        EXPECT_FALSE(logsAreReadable() && wasLogged(0xC0040018));
    }
}

TEST(OwnershipFailure, TheLastOwnerStaysButTheUsersGo) {
    OwnedSensorRig rig("sorvix-421");
    rig.device->flash().poke(kDatabaseAddress, kLeftover);
    rig.device->inject(
        {.kind = FaultKind::ErrorStatus, .command = Command::ResetOwnership, .status = sim::Status::NoOwnershipLeft});
    // The call reports failure and yet has erased the users; the cold start below shows that the
    // old owner's keys still work.
    EXPECT_STATUS(KSR_STATUS_OWNERSHIP_EXHAUSTED, resetOwner(rig));
    EXPECT_FALSE(holdsLeftover(rig));
    EXPECT_EQ(coldStart(rig), 0u);
}

// Whether the sensor gave up its owner or, on its last one, kept it, there is no flash to erase the users from. A
// secure sensor without flash does not come up at all, so here the device only believes it has none.
TEST(OwnershipFailure, ASensorWithoutFlashSaysSoAfterTheReset) {
    for (const bool lastOwner : {false, true}) {
        SCOPED_TRACE(lastOwner);
        OwnedSensorRig rig("sorvix-421");
        ASSERT_OK(scsOnDevice(scsOf(rig), [](SensorDevice& device) {
            device.flash.size = 0;
            return PAL_STATUS_SUCCESS;
        }));
        if (lastOwner) {
            rig.device->inject({.kind = FaultKind::ErrorStatus,
                                .command = Command::ResetOwnership,
                                .status = sim::Status::NoOwnershipLeft});
        }
        // The missing flash is reported in both cases, even ahead of the exhausted ownership that
        // the injected status stands for.
        EXPECT_STATUS(KSR_STATUS_NO_FLASH, resetOwner(rig));
        EXPECT_EQ(rig.device->owned(), lastOwner);
    }
}

TEST(OwnershipFailure, AResetThatLeftTheFlashUnerasedSaysSo) {
    OwnedSensorRig rig("sorvix-421");
    // Only the erasing goes through this command, so the owner is already given up when the
    // failure is reported.
    rig.device->inject({.kind = FaultKind::ErrorStatus, .command = Command::SpiTransfer});
    EXPECT_NE(resetOwner(rig), PAL_STATUS_SUCCESS);
    EXPECT_FALSE(rig.device->owned());
}

TEST(PartitionBackup, OnlyANewOwnersCopyErasesTheFlash) {
    for (const char* name : kChannelProfiles) {
        OwnedSensorRig rig(name);
        const bool layoutB = rig.device->profile().minor == 21;
        rig.device->flash().poke(kDatabaseAddress, kLeftover);
        rig.device->flash().poke(0x2100, kLeftover);  // of the pre-boot image

        // The mark is set while there is no "RAW" copy to go with it. The markers are checked only
        // after the last restart, so they cover this one as well.
        ASSERT_OK(palRegWriteBinary(settingsKeyOf(rig), "AfterTakeOwner", Bytes{1}));
        EXPECT_EQ(coldStart(rig), 0u);

        ASSERT_OK(scsSensorBackupFlashRaw(scsOf(rig), ScsBackupTarget::Registry));
        // Zeros over the first 64 bytes spoil the table, so the next start has to restore it from
        // the registry copy.
        rig.device->flash().poke((layoutB ? kFlashLayoutB : kFlashLayoutA).partitionOffset, Bytes(64));
        EXPECT_EQ(coldStart(rig), 0u);
        EXPECT_FALSE(hasBackup(rig));
        EXPECT_EQ(coldStart(rig), 0u);
        EXPECT_TRUE(holdsLeftover(rig));
        EXPECT_EQ(rig.device->flash().peek(0x2100, 16), kLeftover);

        // Four bytes are no usable copy. The start must fail instead of passing over them, and the
        // value is deleted so that it cannot affect the next profile.
        ASSERT_OK(palRegWriteBinary(settingsKeyOf(rig), "RAW", viewOf(layoutB ? "EAT\x22" : "EAT\x21")));
        EXPECT_EQ(coldStart(rig), KSR_STATUS_SECURITY_FAILED);
        ASSERT_OK(palRegDeleteValue(settingsKeyOf(rig), "RAW"));
    }
}

TEST(PartitionBackup, IsNotWrittenOverWhatACutEraseLeft) {
    OwnedSensorRig rig("sorvix-440");
    ASSERT_OK(scsSensorBackupFlashRaw(scsOf(rig), ScsBackupTarget::Registry));
    rig.device->flash().poke(kFlashLayoutA.partitionOffset, Bytes(kFlashLayoutA.partitionSize));
    // The order matters: zeros go over the whole partition first, then the first page is blanked,
    // which looks like an erase that stopped after one page.
    rig.device->flash().blank(kFlashLayoutA.partitionOffset, kFlashPageSize);
    EXPECT_EQ(coldStart(rig), 0u);
    EXPECT_FALSE(hasBackup(rig));
    EXPECT_EQ(coldStart(rig), 0u);
}

TEST(PartitionBackup, AWriteThatReadsBackDifferentFails) {
    OwnedSensorRig rig("sorvix-421");
    // Programming flash can clear bits but not set them, so these zeros in the second page stay
    // and the read-back differs from what was written.
    rig.device->flash().poke(kFlashLayoutB.partitionOffset + kFlashPageSize, Bytes(16));
    EXPECT_STATUS(FSS_STATUS_VERIFY_FAILED, scsSensorBackupFlashRaw(scsOf(rig), ScsBackupTarget::Flash));
}

TEST(EraseSensorFlash, SparesTheKeysOfFirmware440) {
    OwnedSensorRig rig("sorvix-440");
    rig.device->flash().poke(kDatabaseAddress, kLeftover);
    EXPECT_OK(::ksrSensorEraseSensorFlash(rig.sensor));
    EXPECT_FALSE(holdsLeftover(rig));
    // The users are gone, but the start still succeeds, so the erase went around the partition
    // that holds the keys.
    EXPECT_EQ(coldStart(rig), 0u);
}

}  // namespace
}  // namespace ksr::test
