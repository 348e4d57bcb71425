#include "tests/flash/power_cut.h"

#include <iostream>

#include "dss/sensor_device.h"
#include "scs/flash/chip.h"
#include "tests/sensor_database/fixture.h"

namespace ksr::test {
namespace {

// Between an eraseAll and the close, which is how the test puts the remains of a cut in place, it goes past the wires.
// Everything that a volume does takes the whole road. For a chip that is all database, in the clear.
class QuicklyInstalledDevice final : public FssBlockDevice {
public:
    explicit QuicklyInstalledDevice(FlashRig& rig) : rig_(rig) {}

    Result<FssDeviceSize> size() override { return wired().size(); }
    PalStatus read(uint32_t offset, ByteSpan bytes) override { return wired().read(offset, bytes); }
    PalStatus erase(uint32_t offset, uint32_t length) override { return wired().erase(offset, length); }
    PalStatus flush() override { return installing_ ? PAL_STATUS_SUCCESS : wired().flush(); }
    PalStatus close() override { return installing_ ? PAL_STATUS_SUCCESS : wired().close(); }

    PalStatus write(uint32_t offset, ByteView bytes) override {
        if (!installing_) return wired().write(offset, bytes);
        rig_.chip().poke(offset, bytes);
        return PAL_STATUS_SUCCESS;
    }

    PalStatus eraseAll() override {
        installing_ = true;
        rig_.chip().blank(0, rig_.chip().size());
        return PAL_STATUS_SUCCESS;
    }

private:
    FssBlockDevice& wired() {
        if (!wired_) wired_ = *fssOpenSensorDevice(rig_.scs().shared_from_this());
        return *wired_;
    }

    FlashRig& rig_;
    std::unique_ptr<FssBlockDevice> wired_;
    bool installing_ = false;
};

void cutVolume(const OpenDevice& open, const PowerCutPlan& plan) {
    const PowerCutReport report = runPowerCuts(open, plan);
    std::cout << report.cuts << " cuts, " << report.erases << " erases, " << report.pagesCopied << " copies\n";
}

TEST(SensorPowerCut, TheVolumesOwnTestPassesOnTheChip) {
    FlashRig rig(withFlash("sorvix-430", kW25X10A));
    cutVolume([&] { return std::make_unique<QuicklyInstalledDevice>(rig); },
              {.operations = 8, .longestFile = 600, .stride = 9, .secondCuts = 0});
}

// Minutes long. Run them with --gtest_also_run_disabled_tests after a change to the database area.
TEST(SensorPowerCut, DISABLED_AlsoThroughCollections) {
    FlashRig rig(withFlash("sorvix-430", kW25X10A));
    cutVolume([&] { return std::make_unique<QuicklyInstalledDevice>(rig); },
              {.operations = 60, .longestFile = 9000, .stride = 101, .secondCuts = 0});
}

TEST(SensorPowerCut, DISABLED_AlsoOnEncipheredPages) {
    FlashRig rig("sorvix-440");
    cutVolume([&] { return *fssOpenSensorDevice(rig.scs().shared_from_this()); },
              {.operations = 8, .longestFile = 600, .stride = 5, .secondCuts = 0});
}

// The pages of the image's first erase block that a restore programs.
size_t writtenPages(ByteView image, uint32_t blockSize) {
    size_t written = 0;
    for (uint32_t page = 0; page < blockSize; page += 0x100) written += !xksnIsErased(image.subspan(page, 0x100));
    return written;
}

// A restore rewrites the first block of the area, and a cut may leave it erased. Wherever the database lies, the next
// open finds it there, and the restore that is tried again brings every user back.
TEST(SensorPowerCut, InTheFirstBlockOfTheDatabaseWhereverItLies) {
    struct Case {
        sim::FlashPart chip;
        bool atStart;  // the flash held something else at first, so the database was given all of it
    };
    for (const auto& [chip, atStart] : {Case{kW25X10A, true}, Case{sim::kM25P40, true}, Case{sim::kM25P40, false},
                                        Case{sim::kW25Q80B, true}, Case{sim::kW25Q80B, false}}) {
        SCOPED_TRACE(testing::Message() << chip.size << (atStart ? " at the start" : " above the room"));
        FlashRig rig(withFlash("sorvix-430", chip));
        if (atStart) rig.chip().poke(0, viewOf("else"));
        rig.openUsers();
        addUser(rig.app, "ann");
        addUser(rig.app, "bob");
        const Bytes image = backupOf(rig.database);
        const uint32_t offset = atStart ? 0 : 0x40000;
        ASSERT_EQ(image.size(), chip.size - offset);
        const uint32_t blockSize = *xksnFlashGetBlockSize(rig.scs());

        const size_t operations = 1 + writtenPages(image, blockSize);  // the erase, and the programs
        for (size_t cut = 1; cut <= operations; ++cut) {
            SCOPED_TRACE(cut);
            rig.closeUsers();                                       // or its close would come first
            rig.chip().poke(offset + blockSize - 0x100, Bytes{0});  // so that the restore rewrites the first block
            rig.events.clear();
            rig.chip().cutPowerAt(cut);
            EXPECT_NE(rig.restoreByName(image), PAL_STATUS_SUCCESS);
            rig.events.await({KSR_EVENT_SENSOR_READY});

            // Of the length of the area where it was found.
            ASSERT_OK(rig.restoreByName(image));
            EXPECT_TRUE(sameBytes(rig.chip().peek(offset, image.size()), image));
            rig.openUsers();
            EXPECT_EQ(userNames(rig.app), (Names{"ann", "bob"}));
        }
    }
}

// A cut in the first block of a database at the start leaves it erased, and the open that follows repairs the volume
// there, where a cut may fall again. Each open finds the database where it was, and a restore then brings it all back.
TEST(SensorPowerCut, WhileTheFirstBlockOfADatabaseAtTheStartIsRepaired) {
    for (const sim::FlashPart& chip : {sim::kM25P40, sim::kW25Q80B}) {
        SCOPED_TRACE(chip.size);
        FlashRig rig(withFlash("sorvix-430", chip));
        rig.chip().poke(0, viewOf("else"));
        rig.openUsers();
        addUser(rig.app, "ann");
        addUser(rig.app, "bob");
        const Bytes image = backupOf(rig.database);
        ASSERT_EQ(image.size(), chip.size);
        const uint32_t blockSize = *xksnFlashGetBlockSize(rig.scs());
        // Whether the cut fell within the operation, which then fails; one that did not is called off.
        const auto cutAndAwait = [&](size_t cut, const auto& operation) {
            rig.events.clear();
            rig.chip().cutPowerAt(cut);
            if (operation() == PAL_STATUS_SUCCESS) {
                rig.chip().cutPowerAt(0);
                return false;
            }
            rig.events.await({KSR_EVENT_SENSOR_READY});
            return true;
        };

        size_t repairsCut = 0;
        for (size_t cut = 1;; ++cut) {
            SCOPED_TRACE(cut);
            rig.closeUsers();
            rig.chip().poke(blockSize - 0x100, Bytes{0});  // so that the restore rewrites the first block
            ASSERT_TRUE(cutAndAwait(1, [&] { return rig.restoreByName(image); }));
            ASSERT_TRUE(xksnIsErased(rig.chip().peek(0, 0x100)));

            const bool repairCut = cutAndAwait(cut, [&] {
                KsrHandle database = 0;
                const PalStatus opened = ::ksrDatabaseOpenA(rig.library.client, rig.locator().c_str(), &database);
                return opened == PAL_STATUS_SUCCESS ? ::ksrDatabaseClose(database) : opened;
            });
            ASSERT_OK(rig.restoreByName(image));
            EXPECT_TRUE(sameBytes(rig.chip().peek(0, image.size()), image));
            rig.openUsers();
            EXPECT_EQ(userNames(rig.app), (Names{"ann", "bob"}));
            if (!repairCut) break;
            ++repairsCut;
        }
        std::cout << repairsCut << " cuts in the repair\n";
    }
}

// A database above a pre-boot image's room, on a chip of 64 KiB blocks: its block 0 is the area's first block, at
// 0x40000, and holds the volume's first pages. It is collected only when it has more obsolete pages than any other
// block and every other block still holds something live, else a block that is all obsolete is erased at no cost or
// another is taken. So one user's item is rewritten until block 0 is full of its old copies, and then users that stay
// fill the rest, until a store has to collect. Power is then cut at each erase and program of that store.
class CollectionOfTheFirstBlock : public testing::TestWithParam<sim::FlashPart> {
protected:
    static constexpr uint32_t kAreaOffset = 0x40000;
    static constexpr uint32_t kBlockSize = 0x10000;
    static constexpr size_t kItemSize = 1000;

    CollectionOfTheFirstBlock() : rig(withFlash("sorvix-430", GetParam())) {}

    // Header bytes 13 to 15 of the area's first block: its status and its erase count.
    std::pair<uint8_t, uint16_t> firstBlock() const {
        const Bytes header = rig.chip().peek(kAreaOffset + 13, 3);
        return {header[0], loadU16(header, 1)};
    }

    static std::string nameOf(size_t i) { return std::to_string(i) + std::string(kItemSize, '.'); }

    // A user with her name and seven more items as long, so that far fewer users than a directory can list (199) fill
    // the volume.
    PalStatus store(const std::string& name) const {
        KsrHandle user = 0;
        PAL_TRY(::ksrDatabaseCreateUser(rig.app, &user));
        PalStatus status = PAL_STATUS_SUCCESS;
        for (uint32_t tag = 1; tag <= 8 && status == PAL_STATUS_SUCCESS; ++tag) {
            status = ::ksrDatabaseSetUserData(user, tag, viewOf(name).data(), static_cast<uint32_t>(name.size()));
        }
        const PalStatus closed = ::ksrDatabaseCloseUser(user);
        return status != PAL_STATUS_SUCCESS ? status : closed;
    }

    FlashRig rig;
};

// Under the thread sanitizer the larger chip takes longer than a test may (261 s); the smaller one runs there too.
#if defined(__SANITIZE_THREAD__)
constexpr sim::FlashPart kChipsToCollectOn[] = {sim::kM25P40};
#else
constexpr sim::FlashPart kChipsToCollectOn[] = {sim::kM25P40, sim::kW25Q80B};
#endif
INSTANTIATE_TEST_SUITE_P(, CollectionOfTheFirstBlock, testing::ValuesIn(kChipsToCollectOn),
                         [](const auto& chip) { return std::to_string(chip.param.size / 1024) + "KiB"; });

TEST_P(CollectionOfTheFirstBlock, LosesNoAcknowledgedUserWhereverPowerIsCut) {
    rig.openUsers();
    ASSERT_EQ(backupOf(rig.database).size(), GetParam().size - kAreaOffset);
    Names stored{"churn"};
    KsrHandle churn = newUser(rig.app, "churn");
    const auto dataBlocks = [&] {
        size_t count = 0;
        for (uint32_t at = kAreaOffset; at < GetParam().size; at += kBlockSize)
            count += rig.chip().peek(at + 13, 1)[0] == 14;
        return count;
    };
    for (size_t round = 0; dataBlocks() < 2; ++round) {
        ASSERT_LT(round, 1000u);
        if (round > 0) {
            ASSERT_OK(::ksrDatabaseOpenFirstUser(rig.app, &churn));  // the only one yet
            ASSERT_OK(::ksrDatabaseDeleteUserData(churn, 2));
        }
        ASSERT_OK(set(::ksrDatabaseSetUserData, churn, 2, nameOf(round)));
        ASSERT_OK(::ksrDatabaseCloseUser(churn));
    }

    // Stores until one erases the first block, each from the chip as the one before left it.
    Bytes before;
    const std::pair<uint8_t, uint16_t> unerased = firstBlock();
    for (size_t i = 0; firstBlock() == unerased; ++i) {
        ASSERT_LT(i, 1000u);
        before = rig.wholeChip();
        stored.push_back(nameOf(i));
        ASSERT_OK(store(stored.back())) << stored.size() << " users";
    }
    const std::string last = stored.back();
    stored.pop_back();
    rig.closeUsers();

    // The state before that store, reopened as after a cut: the store again, whole, to count its operations. The
    // sensor is plugged in again, so that nothing that the library read of the chip before outlives the change.
    const auto reopenBefore = [&] {
        rig.host.unplug();
        rig.chip().poke(0, before);
        rig.events.clear();
        rig.host.replug();
        rig.awaitReady();
        rig.openUsers();
    };
    reopenBefore();
    ASSERT_EQ(firstBlock().first, 14) << "the first block holds data";
    const size_t start = rig.chip().operations();
    ASSERT_OK(store(last));
    const size_t operations = rig.chip().operations() - start;
    ASSERT_NE(firstBlock(), unerased) << "the store collected the first block";
    rig.closeUsers();
    std::cout << operations << " erases and programs in the store that collects the first block\n";

    for (size_t cut = 1; cut <= operations; ++cut) {
        SCOPED_TRACE(cut);
        reopenBefore();
        rig.events.clear();
        rig.chip().cutPowerAt(cut);
        EXPECT_NE(store(last), PAL_STATUS_SUCCESS);
        rig.events.await({KSR_EVENT_SENSOR_READY});
        ::ksrDatabaseClose(std::exchange(rig.database, 0));  // the sensor that it was open on has gone

        rig.openUsers();
        Names found = userNames(rig.app);
        if (found.size() == stored.size() + 1 && found.back() == last) found.pop_back();  // it may have been committed
        EXPECT_EQ(found, stored);
        // Still where it was, whole, and nothing written below it.
        EXPECT_EQ(backupOf(rig.database).size(), GetParam().size - kAreaOffset);
        EXPECT_TRUE(xksnIsErased(rig.chip().peek(0, kAreaOffset)));
        EXPECT_OK(store(last)) << "and it takes the store again";
        rig.closeUsers();
    }
}

class SensorLosesPower : public testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(, SensorLosesPower, testing::Values("sorvix-430", "sorvix-421", "sorvix-440"), nameOfProfile);

// Here the chip itself tears an operation, and the sensor drops off the bus with the database open.
TEST_P(SensorLosesPower, AtEachStepOfStoringAUser) {
    FlashRig rig(GetParam());
    rig.openUsers();
    Names stored{"first"};
    addUser(rig.app, stored.back());

    for (size_t cut = 1;; ++cut) {
        SCOPED_TRACE(cut);
        const std::string name = std::to_string(cut) + std::string(300, '.');
        const KsrHandle user = newUser(rig.app, name);
        rig.events.clear();
        rig.chip().cutPowerAt(cut);
        if (::ksrDatabaseCloseUser(user) == PAL_STATUS_SUCCESS) {
            stored.push_back(name);
            EXPECT_GT(cut, 3u);
            break;
        }
        rig.events.await({KSR_EVENT_SENSOR_READY});
        ASSERT_OK(::ksrDatabaseClose(openDatabase(rig.library.client, rig.locator().c_str())));
        const Names found = userNames(rig.app);
        if (found != stored) stored.push_back(name);
        ASSERT_EQ(found, stored);
    }
    rig.chip().cutPowerAt(0);
    rig.restart();
    rig.openUsers();
    EXPECT_EQ(userNames(rig.app), stored);
}

}  // namespace
}  // namespace ksr::test
