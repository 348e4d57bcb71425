#include <random>

#include "dss/fss/volume.h"
#include "dss/sensor_device.h"
#include "scs/flash/db_area.h"
#include "scs/flash/ring.h"
#include "tests/flash/volume_model.h"
#include "tests/sensor_database/fixture.h"

namespace ksr::test {
namespace {

Bytes readArea(ScsSensor& sensor, uint32_t offset, size_t length) {
    Bytes bytes(length);
    EXPECT_OK(xksnDbAreaRead(sensor, offset, bytes));
    return bytes;
}

// Gives the programs and erases that it took.
size_t writeArea(FlashRig& rig, uint32_t offset, const Bytes& bytes) {
    const size_t before = rig.chip().operations();
    EXPECT_OK(xksnDbAreaWrite(rig.scs(), offset, bytes));
    EXPECT_OK(xksnDbAreaFlush(rig.scs()));
    return rig.chip().operations() - before;
}

void reopenArea(ScsSensor& sensor, XksnArea area) {
    ASSERT_OK(xksnAreaClose(sensor, area));
    ASSERT_OK(xksnAreaOpen(sensor, area));
}

TEST(DatabaseArea, KeepsClearOfAPreBootImage) {
    FlashRig rig("sorvix-430");
    const std::pair<std::string_view, uint32_t> cases[] = {
        {"\xFF\xFF\xFF\xFF", 0x40000}, {"_RUZ", 0x40000}, {"_NEH", 0x40000}, {"else", 0}};
    for (const auto& [start, offset] : cases) {
        rig.chip().poke(0, viewOf(start));
        const XksnAreaRecord area = xksnDbAreaLocate(rig.scs()).valueOr({});
        EXPECT_EQ(std::pair(area.offset, area.size), std::pair(offset, 0x80000 - offset)) << start;
    }
}

TEST(DatabaseArea, AnEntryMustNameWholeBlocksAboveTheTable) {
    const XksnFlashPart part{.size = 0x80000, .blockSize = 0x10000};
    const std::tuple<uint32_t, uint32_t, uint32_t> cases[] = {
        {0x60000, 0x20000, 0},   {0x50000, 0, 374},       {0x50000, 0x40000, 374},   {0x40000, 0x10000, 374},
        {0x50100, 0x10000, 374}, {0x50000, 0x10100, 374}, {0xFFFF0000, 0x20000, 374}};
    for (const auto& [offset, size, status] : cases) {
        const XksnPartitionTable table(kFlashLayoutB,
                                       SecretWriter().text("EAT\x21").u8(7).u32(offset).u32(size).take());
        EXPECT_STATUS(status, xksnAreaOfEntry(table, XksnEntryType::DatabaseArea, part)) << offset << " " << size;
    }
}

TEST(DatabaseArea, ErasesOnlyWhenProgrammingWillNotDo) {
    for (const char* profile : {"sorvix-430", "sorvix-421", "sorvix-440"}) {
        SCOPED_TRACE(profile);
        FlashRig rig(profile);
        const bool enciphered = rig.device->owned();
        const uint32_t size = xksnAreaOpen(rig.scs(), XksnArea::Database).valueOr(0);
        const uint32_t start = rig.chip().size() - size;

        EXPECT_EQ(writeArea(rig, 0x80, Bytes(0x108, 0x0F)), 2u);
        EXPECT_EQ(rig.chip().peek(start + 0x80, 0x90), Bytes(0x90, 0x0F)) << "a block's first page, and a page's head";
        EXPECT_EQ(rig.chip().peek(start + 0x110, 16) != Bytes(16, 0x0F), enciphered);
        EXPECT_EQ(writeArea(rig, 0x101, {0x01}), 1u);
        EXPECT_EQ(writeArea(rig, 0x120, {0x01}), enciphered ? 3u : 1u);
        EXPECT_EQ(writeArea(rig, 0x80, {0xF0}), 3u);

        reopenArea(rig.scs(), XksnArea::Database);
        Bytes expected = ByteWriter().fill(0x80, 0xFF).u8(0xF0).fill(0x107, 0x0F).padTo(0x300, 0xFF).take();
        expected[0x101] = expected[0x120] = 0x01;
        EXPECT_EQ(readArea(rig.scs(), 0, 0x300), expected);
        EXPECT_EQ(readArea(rig.scs(), size - 1, 1), Bytes{0xFF});
        EXPECT_STATUS(17, xksnDbAreaRead(rig.scs(), size - 1, mutableSlice(expected, 0, 2)));
        EXPECT_STATUS(17, xksnDbAreaWrite(rig.scs(), 0xFFFFFFFF, expected));
    }
}

TEST(DatabaseArea, AWornPageIsGivenUpAndAFailedFlushIsTakenUpAgain) {
    FlashRig rig("sorvix-430");
    ASSERT_OK(xksnAreaOpen(rig.scs(), XksnArea::Database));
    rig.chip().poke(0x40100, Bytes{0x00});
    ASSERT_OK(xksnDbAreaWrite(rig.scs(), 0x100, Bytes(0x101, 0x55)));
    EXPECT_STATUS(84, xksnDbAreaFlush(rig.scs()));
    EXPECT_EQ(readArea(rig.scs(), 0x100, 2), (Bytes{0x00, 0x55}));

    rig.device->inject({.kind = sim::FaultKind::ErrorStatus, .command = sim::Command::SpiTransfer});
    EXPECT_NE(xksnDbAreaFlush(rig.scs()), PAL_STATUS_SUCCESS);
    EXPECT_OK(xksnDbAreaFlush(rig.scs()));
    EXPECT_EQ(rig.chip().peek(0x40200, 2), (Bytes{0x55, 0xFF}));
}

TEST(DatabaseArea, AVolumeBlockSmallerThanTheChipsIsErasedAlone) {
    FlashRig rig(withFlash("sorvix-430", kW25X10A));
    rig.chip().poke(0, Bytes(0x20000));
    const auto device = *fssOpenSensorDevice(rig.scs().shared_from_this());
    ASSERT_OK(device->erase(0x8000, 0x8000));
    EXPECT_TRUE(rig.wholeChip() == ByteWriter().fill(0x8000).fill(0x8000, 0xFF).fill(0x10000).take());
}

TEST(DatabaseArea, AKeyedDirectoryCostsNoEraseOfEncipheredPages) {
    FlashRig rig("sorvix-440");
    const auto volume = *fssMount(*fssOpenSensorDevice(rig.scs().shared_from_this()));
    ASSERT_OK(fssMkdir(*volume, kRoot));
    const size_t before = rig.chip().operations();
    ASSERT_OK(fssMkdir(*volume, "/dbroot/app", Bytes(20, 7)));
    EXPECT_EQ(rig.chip().operations() - before, 2u) << "the page, and its commit byte";
    EXPECT_EQ(fssDirAttributeRead(*volume, "/dbroot/app", 20).valueOr({}), Bytes(20, 7));
}

std::pair<uint32_t, uint32_t> ringWindow(ScsSensor& sensor) {
    const XksnRingWindow window = scsOnDevice(sensor, xksnRingWindow).valueOr({});
    return {window.read, window.limit};
}

TEST(FlashRing, OpeningLeavesABlankWindow) {
    FlashRig rig("sorvix-460");
    const struct {
        std::array<uint32_t, 8> pagesWritten;
        std::pair<uint32_t, uint32_t> window;
        size_t erases;
    } cases[] = {{{}, {0x80000, 0xFFFFF}, 0},
                 {{3}, {0x80300, 0xFFFFF}, 0},
                 {{256, 256, 5}, {0xA0500, 0x9FFFF}, 2},
                 {{0, 0, 256}, {0xA0000, 0x9FFFF}, 1},
                 {{0, 0, 0, 0, 0, 0, 0, 256}, {0x80000, 0xFFFFF}, 1},
                 {{0, 2, 0, 7, 256}, {0x90200, 0x8FFFF}, 2}};
    for (const auto& c : cases) {
        rig.chip().blank(0x80000, 0x80000);
        // Enciphered lines may begin like erased flash.
        const Bytes page = ByteWriter().u8(0xFF).fill(255).take();
        for (uint32_t block = 0; block < c.pagesWritten.size(); ++block) {
            for (uint32_t i = 0; i < c.pagesWritten[block]; ++i)
                rig.chip().poke(0x80000 + block * 0x10000 + i * 256, page);
        }
        const size_t before = rig.chip().operations();
        reopenArea(rig.scs(), XksnArea::Ring);
        EXPECT_EQ(ringWindow(rig.scs()), c.window);
        EXPECT_EQ(rig.chip().operations() - before, c.erases);
    }
}

TEST(FlashRing, ReadingGoesRoundAndErasesWhatItHasUsedUp) {
    FlashRig rig("sorvix-460");
    rig.chip().poke(0xFFD00, Bytes(0x100));
    reopenArea(rig.scs(), XksnArea::Ring);
    std::mt19937 random(1);
    const Bytes lines = randomBytes(random, 0x310);
    rig.chip().poke(0xFFE00, slice(lines, 0, 0x200));
    rig.chip().poke(0x80000, slice(lines, 0x200, 0x110));

    Bytes read(0x80000);
    EXPECT_STATUS(17, xksnRingRead(rig.scs(), read));
    read.resize(lines.size());
    ASSERT_OK(xksnRingRead(rig.scs(), read));
    EXPECT_EQ(read, lines);
    EXPECT_EQ(ringWindow(rig.scs()), std::pair(0x80200u, 0xFFFFFu));
    EXPECT_TRUE(xksnIsErased(rig.chip().peek(0x80200, 0x7FE00)));
}

}  // namespace
}  // namespace ksr::test
