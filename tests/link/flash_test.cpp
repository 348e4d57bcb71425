#include <gmock/gmock.h>

#include <numeric>

#include "client/sensor.h"
#include "pal/text.h"
#include "scs/flash/erase.h"
#include "scs/flash/partition.h"
#include "tests/support/owned_sensor.h"

namespace ksr::test {
namespace {

TEST(SensorFlash, ChipsAreKnownByEitherIdOrTakenAtTheirWord) {
    const struct {
        sim::FlashPart chip;
        std::string_view name;
        uint32_t size, sectorSize;
    } cases[] = {{sim::kW25Q80B, "W25Q80B", 0x100000, 0x1000},
                 {sim::kLegacyM25P80, "M25P80", 0x100000, 0x10000},
                 {sim::kUnlistedFlash, "", 0x200000, 0x1000},
                 {sim::kNoFlash, "", 0, 0}};
    for (const char* name : {"sorvix-430", "pelmo-52"}) {
        for (const auto& c : cases) {
            sim::Profile profile = sim::profileNamed(name);
            profile.flash = c.chip;
            SensorRig rig(profile);
            rig.plugAndOpen();
            const Result<XksnFlashPart> part = xksnIdentifyFlash(*ksrSafeGetSensor(rig.sensor)->scs);
            EXPECT_STATUS(c.size == 0 ? 83 : 0, part) << name;
            const XksnFlashPart found = part.valueOr({});
            EXPECT_EQ(std::tie(found.name, found.size, found.sectorSize), std::tie(c.name, c.size, c.sectorSize))
                << name;
        }
    }
}

TEST(SensorFlash, UnalignedWritesComeBackByEveryWayOfReading) {
    for (const char* profile : {"tulmar", "pelmo-52"}) {
        SCOPED_TRACE(profile);
        SensorRig rig(profile);
        rig.plugAndOpen();
        ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
        Bytes data(600);
        std::iota(data.begin(), data.end(), 1);

        ASSERT_OK(xksnFlashWrite(sensor, 0x1080, data));
        EXPECT_EQ(rig.device->flash().operations(), 3u);
        EXPECT_EQ(rig.device->flash().peek(0x1080, 600), data);
        EXPECT_STATUS(17, xksnFlashProgramPart(sensor, 0x10FF, slice(data, 0, 2)));

        Bytes bulk(600), pages(512);
        EXPECT_OK(xksnFlashRead(sensor, 0x1080, bulk));
        EXPECT_EQ(bulk, data);
        EXPECT_OK(xksnFlashReadPages(sensor, 0x1100, pages));
        EXPECT_EQ(pages, rig.device->flash().peek(0x1100, 512));
        EXPECT_TRUE(sameBytes(*xksnFlashReadPage(sensor, 0x1100), slice(data, 128, 256)));

        EXPECT_OK(xksnFlashEraseSector(sensor, 0x1000));
        EXPECT_TRUE(xksnIsErased(rig.device->flash().peek(0x1000, 0x1000)));
    }
}

TEST(SensorFlash, AChipThatStaysBusyIsGivenUp) {
    SensorRig rig;
    rig.plugAndOpen();
    rig.device->flash().stickBusy(true);
    EXPECT_STATUS(34, xksnFlashWaitReady(*ksrSafeGetSensor(rig.sensor)->scs, 1, 20));
}

// Firmware 4.40 and 4.60 keep the sensor's keys in the first block; any other firmware keeps them in the table.
TEST(SensorFlash, AnEraseKeepsTheBlockOfTheKeysAndGoesByWhatIsUsed) {
    constexpr uint32_t kBlock = sim::FlashChip::kBlockSize;
    const Bytes used(16, 0x5A);
    const auto blocksInUse = [](const sim::FlashChip& flash, uint32_t from) {
        size_t count = 0;
        for (uint32_t at = from; at < flash.size(); at += kBlock) count += xksnIsErased(flash.peek(at, kBlock)) ? 0 : 1;
        return count;
    };
    {
        OwnedSensorRig rig("sorvix-440");
        sim::FlashChip& flash = rig.device->flash();
        flash.poke(0, used);  // a header page
        for (const uint32_t block : {1u, 6u}) flash.poke(block * kBlock, used);
        const Bytes keys = flash.peek(0, kBlock);
        ASSERT_FALSE(xksnIsErased(keys));
        const size_t erases = flash.operations() + blocksInUse(flash, kBlock);

        ASSERT_OK(scsSensorEraseFlash(*ksrSafeGetSensor(rig.sensor)->scs));
        EXPECT_EQ(flash.operations(), erases) << "one erase for each block in use, and none for block 0";
        EXPECT_EQ(flash.peek(0, kBlock), keys);
        EXPECT_TRUE(xksnIsErased(flash.peek(kBlock, flash.size() - kBlock)));
    }
    // Data behind the first page of a block is not looked at, so it tells a whole-chip erase from that of one block.
    constexpr uint32_t kBehindFirstPage = 0x1000;
    const auto hidden = [&](const sim::FlashChip& flash, uint32_t block) {
        return flash.peek(block * kBlock + kBehindFirstPage, used.size()) == used;
    };
    for (const bool blank : {true, false}) {
        SCOPED_TRACE(blank);
        SensorRig rig("sorvix-430");
        rig.plugAndOpen();
        sim::FlashChip& flash = rig.device->flash();
        ASSERT_TRUE(xksnIsErased(flash.peek(0, flash.size())));
        for (const uint32_t block : {4u, 6u}) flash.poke(block * kBlock + kBehindFirstPage, used);
        if (!blank) {
            for (const uint32_t block : {0u, 6u}) flash.poke(block * kBlock, used);
        }
        const size_t before = flash.operations();

        ASSERT_OK(scsSensorEraseFlash(*ksrSafeGetSensor(rig.sensor)->scs));
        EXPECT_EQ(flash.operations(), before + 1);
        EXPECT_FALSE(hidden(flash, 4)) << "the block of the table goes either way";
        EXPECT_EQ(hidden(flash, 6), blank) << "a flash that looks blank loses only the block of the table";
        EXPECT_TRUE(xksnIsErased(flash.peek(0, 4 * kBlock)));
    }
    {
        SensorRig rig("sorvix-430");
        rig.plugAndOpen();
        sim::FlashChip& flash = rig.device->flash();
        flash.poke(6 * kBlock, used);
        ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
        ASSERT_OK(scsOnDevice(sensor, [](SensorDevice& device) {
            device.version.set(std::nullopt);
            return PAL_STATUS_SUCCESS;
        }));
        const size_t before = flash.operations();
        EXPECT_STATUS(PAL_STATUS_NULL_ARGUMENT, scsSensorEraseFlash(sensor)) << "without knowing the firmware";
        EXPECT_EQ(flash.operations(), before);
        EXPECT_EQ(flash.peek(6 * kBlock, used.size()), used);
    }
}

constexpr auto kSecret = XksnEntryType{1};

void carryOut(XksnPartitionTable& table, const Result<XksnFlashWrites>& plan) {
    for (const XksnFlashWrite& write : *plan) {
        const ByteView old = slice(table.image(), write.address - table.layout().partitionOffset, write.data.size());
        for (size_t i = 0; i < old.size(); ++i) ASSERT_EQ(write.data[i] & ~old[i], 0) << "a write may only clear bits";
        table.apply(write);
    }
}

Bytes valueOf(const XksnPartitionTable& table, XksnEntryType type) {
    return copyOf(*table.dataOf(table.xksnPartitionFind(type).value()));
}

TEST(PartitionTable, EntriesAreAppendedAsTheirLayoutSays) {
    XksnPartitionTable a = XksnPartitionTable::withAreas(kFlashLayoutA, true, true);
    carryOut(a, a.planWrite(kSecret, Bytes(0x23, 7)));
    carryOut(a, a.planWrite(XksnEntryType{2}, Bytes{9}));
    EXPECT_EQ(palToHex(slice(a.image(), 0, 55)),
              "45415422"
              "060020000000000000FF0F0000080000000800FF070000050000000300FF"  // slots, ring, database
              "010011000023000000FF022311000001000000FF"
              "FF");

    XksnPartitionTable b = XksnPartitionTable::withAreas(kFlashLayoutB, false, false);
    carryOut(b, b.planWrite(kSecret, Bytes(0x23, 7)));
    carryOut(b, b.planWrite(XksnEntryType{2}, Bytes{9}));
    EXPECT_EQ(b.xksnPartitionFind(XksnEntryType{2})->offset, 0x40200u);
    EXPECT_EQ(b.xksnPartitionFind(XksnEntryType::DatabaseArea)->slot, 19u);
    EXPECT_STATUS(369, b.planWrite(kSecret, Bytes(0x10000)));
    EXPECT_STATUS(6, b.findSlotRecord({1, 1}, 0));
}

TEST(PartitionTable, AReplacementCutAnywhereLeavesTheOldValueOrTheNew) {
    const Bytes old(40, 1), next(40, 2);
    XksnPartitionTable table = XksnPartitionTable::withAreas(kFlashLayoutA, true, false);
    carryOut(table, table.planWrite(kSecret, old));
    const XksnFlashWrites plan = *table.planWrite(kSecret, next);
    for (const XksnFlashWrite& write : plan) {
        carryOut(table, XksnFlashWrites{write});
        EXPECT_THAT(valueOf(table, kSecret), testing::AnyOf(old, next));
    }
    EXPECT_EQ(valueOf(table, kSecret), next);
    EXPECT_TRUE(xksnIsZeroed(slice(table.image(), 256, 40))) << "the old secret is gone";
}

TEST(PartitionTable, DataThatACutLeftWithoutAnEntryDoNotBlockTheNextWrite) {
    for (const auto& [layout, address] : {std::pair(kFlashLayoutA, 0x1100u + 40), std::pair(kFlashLayoutB, 0x40200u)}) {
        XksnPartitionTable table = XksnPartitionTable::withAreas(layout, true, false);
        if (layout == kFlashLayoutA) carryOut(table, table.planSlotRecordStore({.key = {0x80, 1}}));
        table.apply(table.planWrite(kSecret, Bytes(40, 1))->front());

        const Result<XksnFlashWrites> plan = table.planWrite(kSecret, Bytes(40, 2));
        ASSERT_OK(plan);
        carryOut(table, plan);
        EXPECT_EQ(table.xksnPartitionFind(kSecret)->offset, address);
    }
}

TEST(PartitionArea, AWriteThatFailedHalfWayDoesNotSpoilTheNext) {
    constexpr auto kSpare = XksnEntryType{40};
    // The data and then the entry each take at least three exchanges: enable, program, status.
    OwnedSensorRig rig("sorvix-440");
    for (unsigned passing = 0; passing < 6; ++passing) {
        SCOPED_TRACE(passing);
        ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
        rig.device->inject(
            {.kind = sim::FaultKind::ErrorStatus, .command = sim::Command::SpiTransfer, .skip = passing});
        ASSERT_NE(xksnPartitionWrite(sensor, kSpare, Bytes(5, 0x0F)), PAL_STATUS_SUCCESS);
        ASSERT_OK(xksnPartitionWrite(sensor, kSpare, Bytes(8, 0xF0)));

        rig.restart();
        const Result<SecretBytes> stored = xksnPartitionRead(*ksrSafeGetSensor(rig.sensor)->scs, kSpare);
        ASSERT_OK(stored);
        EXPECT_EQ(copyOf(*stored), Bytes(8, 0xF0));
    }
}

TEST(PartitionArea, ModeThreeExcusesAMissingDigestButNotAWildEntry) {
    OwnedSensorRig rig("sorvix-421");
    ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
    ASSERT_OK(scsOnDevice(sensor, [](SensorDevice& device) {
        XksnPartitionTable& table = *device.flash.state->table;
        const auto before = static_cast<uint32_t>(table.xksnPartitionFind(XksnEntryType::Digest).value().slot - 1);
        table.apply({0x40004 + 10 * before + 5, {0xFF, 0xFF, 0xFF, 0xFF}});  // its size
        return PAL_STATUS_SUCCESS;
    }));
    EXPECT_STATUS(374, xksnPartitionDigestCheck(sensor));

    ASSERT_OK(xksnPartitionDelete(sensor, XksnEntryType::Digest));
    EXPECT_FALSE(xksnPartitionDigestCheck(sensor).valueOr(true));
}

TEST(PartitionTable, SlotRecordsGrowDownUntilTheyMeetTheData) {
    XksnPartitionTable table = XksnPartitionTable::withAreas(kFlashLayoutA, true, false);
    carryOut(table, table.planWrite(kSecret, Bytes(3840 - 300, 1)));
    for (uint8_t version = 1; version <= 6; ++version) {
        carryOut(table, table.planSlotRecordStore({.key = {0x80, version}, .header = {version}}));
    }
    EXPECT_STATUS(369, table.planSlotRecordStore({.key = {0x80, 7}}));

    carryOut(table, table.planSlotRecordErase({0x80, 2}, 0));
    EXPECT_FALSE(*table.findSlotRecord({0x80, 2}, 0));
    EXPECT_EQ(table.findSlotRecord({0x80, 3}, 0)->value().header[0], 3);
    EXPECT_FALSE(*table.findSlotRecord({0x80, 3}, 1));
}

TEST(PartitionTable, TheDigestCoversWhatPrecedesItAndWildEntriesAreRefused) {
    XksnPartitionTable table = XksnPartitionTable::withAreas(kFlashLayoutA, true, false);
    carryOut(table, table.planWrite(kSecret, Bytes(40, 1)));
    EXPECT_STATUS(374, table.digest(false));
    const SecretBytes digest = *table.digest(true);
    carryOut(table, table.planWrite(XksnEntryType::Digest, digest));
    carryOut(table, table.planWrite(XksnEntryType{2}, Bytes(8, 2)));
    EXPECT_EQ(*table.digest(false), digest);

    table.apply({0x1100 + 39, {0}});
    EXPECT_NE(*table.digest(false), digest);
    table.apply({0x1000 + 24 + 5, {0xFF, 0xFF, 0xFF, 0xFF}});  // the secret's size
    EXPECT_STATUS(374, table.dataOf(*table.xksnPartitionFind(kSecret)));
    EXPECT_STATUS(374, table.digest(false));
}

}  // namespace
}  // namespace ksr::test
