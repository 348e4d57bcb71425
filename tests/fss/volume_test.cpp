/*
 * Checks the volume down to the bytes it leaves in flash: page and block headers, the system file
 * that makes mounting quick, and the choice of pages and blocks. The chip's memory outlives each
 * mount, so a test can write, look at or alter raw bytes, and mount again to see what is
 * recovered. Mounting after a close can use the system file, while mounting without one has to
 * scan the pages. The model tests at the end run long random workloads and compare the volume with
 * a plain in-memory picture of it.
 */
#include <iostream>

#include "pal/text.h"
#include "tests/flash/memory_flash.h"
#include "tests/flash/volume_model.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

constexpr uint32_t kKilobyte = 1024;
constexpr uint32_t kBlock = 64 * kKilobyte;

// Four blocks, one of them reserved. The root is in page 1 of block 0.
class Volume : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_OK(mount());
        ASSERT_OK(fssMkdir(*volume, kRoot));
    }

    // As after a power cut, unless the volume was closed.
    PalStatus mount() {
        PAL_TRY_ASSIGN(volume, fssMount(chip.open()));
        return PAL_STATUS_SUCCESS;
    }
    // Gives the volume away, so nothing may use it until mount() has set it again.
    void close() { ASSERT_OK(fssVolumeClose(std::move(volume))); }

    uint8_t& byteAt(uint32_t page, uint32_t offset) { return chip.bytes.at(page * kFssPageSize + offset); }
    std::string hexAt(uint32_t offset, size_t length) { return palToHex(slice(chip.bytes, offset, length)); }
    // A failed read shows up as the two bytes BA D0, so no test should store just those.
    Bytes contentOf(std::string_view path) { return readFile(*volume, path).valueOr({0xBA, 0xD0}); }

    MemoryFlash chip{4 * kBlock};
    std::unique_ptr<FssVolume> volume;
};

TEST_F(Volume, FileSpillsIntoAContinuationPageAtByte225) {
    ASSERT_OK(writeFile(*volume, "/dbroot/a", Bytes(225, 0x5A)));
    // A first page holds 224 bytes after its 32-byte header, so one byte is left over. It is the
    // 5A at offset 16, as a continuation page has a shorter header. The blank byte after it shows
    // that nothing more was written.
    EXPECT_EQ(hexAt(3 * kFssPageSize, 18), "FFFF030100F87E8F02000100FFFFFFFF5AFF");
    ASSERT_OK(writeFile(*volume, "/dbroot/a", Bytes(224, 0x5A)));
    // Rewriting the file sets the second byte of both old pages to 01, which makes them obsolete.
    // The new copy in page 4 still has FF there, and its fourth byte has gone from 01 to 02. With
    // 224 bytes it needs no continuation, so page 5 stays blank.
    EXPECT_EQ(hexAt(2 * kFssPageSize, 4), "01010201");
    EXPECT_EQ(hexAt(3 * kFssPageSize, 4), "FF010301");
    EXPECT_EQ(hexAt(4 * kFssPageSize, 4), "01FF0202");
    EXPECT_TRUE(fssIsBlank(slice(chip.bytes, 5 * kFssPageSize, kFssPageSize)));
}

TEST_F(Volume, RefusesWhatIsNotAPlaceForADirectory) {
    ASSERT_OK(writeFile(*volume, "/dbroot/1", {}));
    // The path with 121 slashes is 128 characters long and is refused for its length, although
    // repeated slashes otherwise count as one. A name may have 12 characters but not 13. The path
    // of nine levels gets BAD_NAME rather than NO_PARENT, so the form of a path is judged before
    // its parents are looked up. A file blocks a directory of the same name and cannot be a
    // parent, letter case matters, and 10 is not mistaken for the existing 1.
    const std::pair<std::string, PalStatus> cases[] = {
        {"", PAL_STATUS_INVALID_PARAMETER},
        {"dbroot" + std::string(121, '/') + "x", PAL_STATUS_INVALID_PARAMETER},
        {"/dbroot", FSS_STATUS_EXISTS},
        {"dbroot//1", FSS_STATUS_EXISTS},
        {"/dbroot/1234567890123", FSS_STATUS_BAD_NAME},
        {"/dbroot/a:b", FSS_STATUS_BAD_NAME},
        {"/dbroot/2/3/4/5/6/7/8/9", FSS_STATUS_BAD_NAME},
        {"/dbroot/none/x", FSS_STATUS_NO_PARENT},
        {"/dbroot/1/x", FSS_STATUS_NO_PARENT},
        {"/DBROOT/x", FSS_STATUS_NO_PARENT},
        {"/other", FSS_STATUS_NO_PARENT},
        {"/dbroot/10", PAL_STATUS_SUCCESS},
        {"/dbroot/123456789012", PAL_STATUS_SUCCESS},
    };
    for (const auto& [path, status] : cases) EXPECT_STATUS(status, fssMkdir(*volume, path)) << path;
    close();
    ASSERT_OK(mount());
    EXPECT_OK(fssStat(*volume, "/dbroot/123456789012"));
}

TEST_F(Volume, GuardsOpenFilesAndFullDirectories) {
    std::vector<FssOpenFile> open;
    for (size_t i = 0; i < kFssMostEntries; ++i) {
        const std::string path = "/dbroot/" + std::to_string(i);
        ASSERT_OK(writeFile(*volume, path, Bytes(3)));
        // These 19 readers and the writer opened further down make 20 open files, and the next one
        // is refused.
        if (i < 19) open.push_back(*fssOpenFile(*volume, path, FssOpenMode::Read));
    }
    EXPECT_STATUS(FSS_STATUS_VOLUME_FULL, writeFile(*volume, "/dbroot/more", {}));
    // Even a second reader is refused while a file is open.
    EXPECT_STATUS(FSS_STATUS_FILE_OPEN, fssOpenFile(*volume, "/dbroot/0", FssOpenMode::Read));
    EXPECT_STATUS(FSS_STATUS_FILE_OPEN, fssRemove(*volume, "/dbroot/0"));
    EXPECT_STATUS(FSS_STATUS_NOT_EMPTY, fssRemove(*volume, kRoot));
    EXPECT_STATUS(FSS_STATUS_BAD_MODE, fssWrite(open[0], Bytes(1)));
    // The file has 3 bytes. Asking for a fourth is an error, not a shorter result.
    EXPECT_STATUS(FSS_STATUS_SHORT_READ, fssRead(open[0], 4));

    open.push_back(*fssOpenFile(*volume, "/dbroot/19", FssOpenMode::Write));
    EXPECT_STATUS(FSS_STATUS_TOO_MANY_OPEN, fssOpenFile(*volume, "/dbroot/20", FssOpenMode::Read));
    open.clear();
    EXPECT_EQ(contentOf("/dbroot/19"), Bytes(3)) << "a writer that is dropped changes nothing";
}

TEST_F(Volume, SystemFileSparesTheScanUntilSomethingChanges) {
    close();
    EXPECT_EQ(hexAt(kBlock + 13, 5), "0C0000FF01");
    // A locator that points 0x100 bytes into the block, to the page checked next. The following
    // four bytes are still blank and can take another.
    EXPECT_EQ(hexAt(kBlock + 32, 8), "FF000100FFFFFFFF");
    // The current block is the one that received the root's page, not the system file's own.
    EXPECT_EQ(hexAt(kBlock + kFssPageSize + 32, 11 + 20 + 27),
              "0201000000020000000400"
              "0002000000"
              "0001000000"
              "0101000000"
              "0101000000"
              "6462726F6F74000000000000"
              "00"
              "0100"
              "0100"
              "01"
              "01"
              "01000000"
              "00010000");

    const Bytes saved = chip.bytes;
    chip.reads = 0;
    ASSERT_OK(mount());
    // A scan would look at 4 blocks of 256 pages, so fewer than 20 reads prove that the system
    // file was used.
    EXPECT_LT(chip.reads, 20u);
    EXPECT_TRUE(fssOpenDir(*volume, kRoot)->entries.empty());
    EXPECT_STATUS(FSS_STATUS_BAD_NAME, fssOpenFile(*volume, "/dbroot/sysfile.sys", FssOpenMode::Write));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, fssRemove(*volume, "/dbroot/sysfile.sys"));
    close();
    // A session that changes nothing must not cost any flash: closing it leaves the chip byte for
    // byte as it was.
    EXPECT_TRUE(chip.bytes == saved);

    // More sessions than a header has slots for locators.
    for (uint8_t session = 0; session < 120; ++session) {
        chip.reads = 0;
        ASSERT_OK(mount());
        ASSERT_LT(chip.reads, 20u);
        ASSERT_OK(writeFile(*volume, "/dbroot/a", Bytes{session}));
        close();
    }
}

TEST_F(Volume, SystemFileThatLiesIsNotBelieved) {
    ASSERT_OK(writeFile(*volume, "/dbroot/a", Bytes(5, 1)));
    close();
    const Bytes saved = chip.bytes;
    // The entry of a follows the general fields, the four block records and the root's entry.
    constexpr uint32_t kEntryOfA = 11 + 20 + 27;
    const std::pair<uint32_t, uint8_t> lies[] = {
        {0, 3},                  // the version
        {9, 3},                  // the block count
        {11 + 1, 1},             // block 0 has no pages
        {11 + 2, 9},             // or more than fit
        {kEntryOfA + 13, 1},     // the root's id again
        {kEntryOfA + 15, 9},     // no such parent
        {kEntryOfA + 22, 0x7F},  // the page count
        {kEntryOfA + 24, 1},     // the root's page
        {kEntryOfA + 26, 1},     // a page beyond the volume
    };
    for (const auto& [offset, value] : lies) {
        chip.bytes = saved;
        const ByteSpan place = mutableSlice(chip.bytes, kBlock + kFssPageSize, kFssPageSize);
        const FssPageInfo info = fssReadPageInfo(ByteReader(place).array<kFssPageSize>());
        Bytes content = copyOf(slice(place, 32, info.size));
        content[offset] = value;
        // The page is built anew around the altered content, so that its header fits and only the
        // content is wrong. The mark then commits it, as a page without it would be passed over
        // for that reason alone.
        storeBytes(place, 0, fssBuildPage(info.entry, content, 0));
        place[0] = kFssMark;

        chip.reads = 0;
        ASSERT_OK(mount()) << offset;
        // The lie must be noticed and lead to a scan of the 1024 pages, which still finds the
        // file.
        EXPECT_GT(chip.reads, 1000u) << offset;
        EXPECT_EQ(contentOf("/dbroot/a"), Bytes(5, 1)) << offset;
    }
}

TEST(LargeVolume, SystemFileSpansBlocks) {
    MemoryFlash chip(2048 * kKilobyte);
    auto volume = *fssMount(chip.open());
    ASSERT_OK(fssMkdir(*volume, kRoot));
    // From the second session on, a file has to start in the middle of one block and go on in the other.
    for (int session = 0; session < 14; ++session) {
        const std::string directory = "/dbroot/" + std::to_string(session);
        ASSERT_OK(fssMkdir(*volume, directory));
        for (int i = 0; i < 199; ++i) ASSERT_OK(writeFile(*volume, directory + "/" + std::to_string(i), Bytes(1, 7)));
        const VolumeContent content = *readEverything(*volume);
        ASSERT_OK(fssVolumeClose(std::move(volume)));
        chip.reads = 0;
        volume = *fssMount(chip.open());
        // A scan of the 32 blocks would have to look at 8192 pages.
        ASSERT_LT(chip.reads, 500u);
        ASSERT_TRUE(*readEverything(*volume) == content);
    }
}

TEST_F(Volume, WhatIsNotAVolumeIsRefusedUnchanged) {
    const std::pair<const char*, PalStatus> versions[] = {
        {"03000000", FSS_STATUS_BAD_VERSION},
        {"03010000", FSS_STATUS_BAD_VERSION},
        {"01020304", FSS_STATUS_BAD_HEADER},
    };
    // A volume of another kind says so in every header. One flipped bit in only one of them is damage.
    const auto writeEverywhere = [&](const char* fields) {
        for (uint32_t block = 0; block < 4; ++block) storeBytes(chip.bytes, block * kBlock + 21, *palFromHex(fields));
    };
    for (const auto& [fields, status] : versions) {
        writeEverywhere(fields);
        const Bytes before = chip.bytes;
        EXPECT_STATUS(status, mount());
        EXPECT_TRUE(chip.bytes == before);
    }
    // A format writes 02010000 here. A volume that differs after the leading 02 is still mounted,
    // with its root intact.
    writeEverywhere("0200AA55");
    ASSERT_OK(mount());
    EXPECT_OK(fssStat(*volume, kRoot));

    EXPECT_STATUS(FSS_STATUS_BAD_SIZE, fssMount(MemoryFlash(3072 * kKilobyte).open()));
    EXPECT_STATUS(FSS_STATUS_BAD_SIZE, fssMount(MemoryFlash(512 * kKilobyte, kBlock).open()));
}

TEST_F(Volume, SignatureSurvivesFormatAndComesBackFromAnyBlock) {
    const std::string signature = "428F7E7E01020304";
    // Only block 2 carries the signature. Mounting brings it back to block 0, and formatting
    // writes it to all four headers.
    storeBytes(chip.bytes, 2 * kBlock, *palFromHex(signature));
    ASSERT_OK(mount());
    EXPECT_EQ(hexAt(0, 8), signature);
    ASSERT_OK(fssFormat(*volume));
    for (uint32_t block = 0; block < 4; ++block) {
        EXPECT_EQ(hexAt(block * kBlock, 26), signature + "FFFFFFFFFFFFFFFFFFFF04000102010000FF");
    }
    // Formatting leaves no root directory, so one has to be made before any file.
    EXPECT_STATUS(FSS_STATUS_NO_ROOT, writeFile(*volume, "/a", {}));
}

TEST_F(Volume, NewestGenerationWinsAcrossTheWrap) {
    for (int generation = 1; generation <= 255; ++generation) ASSERT_OK(writeFile(*volume, "/dbroot/a", Bytes{1}));
    // Lets the new copy be committed but fails the write that makes the old one obsolete. Both
    // copies then look valid, and the mount has to see that the generation after 255 is the newer
    // one although its number is smaller.
    chip.beforeWrite = [](uint32_t offset, ByteView) {
        return offset % kFssPageSize == kFssObsoleteAt ? PAL_STATUS_WRITE_FAILED : PAL_STATUS_SUCCESS;
    };
    EXPECT_STATUS(PAL_STATUS_WRITE_FAILED, writeFile(*volume, "/dbroot/a", Bytes{2}));
    chip.beforeWrite = nullptr;
    ASSERT_OK(mount());
    EXPECT_EQ(contentOf("/dbroot/a"), Bytes{2});
}

TEST_F(Volume, NodeIdsAreUsedAgainAfter65535) {
    ASSERT_OK(writeFile(*volume, "/dbroot/a", Bytes{1}));
    // b gets 65535 and c starts over. The ids 1 and 2 still belong to the root and to a, so c gets
    // 3, which is read from page 4 because the root, a and b fill pages 1 to 3.
    volume->tree.setLastId(65534);
    ASSERT_OK(writeFile(*volume, "/dbroot/b", Bytes{2}));
    ASSERT_OK(writeFile(*volume, "/dbroot/c", Bytes{3}));
    EXPECT_EQ(hexAt(4 * kFssPageSize + 28, 2), "0300");
    ASSERT_OK(mount());
    EXPECT_EQ(*readEverything(*volume),
              (VolumeContent{{kRoot, {}}, {"/dbroot/a", Bytes{1}}, {"/dbroot/b", Bytes{2}}, {"/dbroot/c", Bytes{3}}}));
}

TEST_F(Volume, PageThatDoesNotVerifyIsPutElsewhere) {
    uint32_t lastBadPage = 2;
    chip.beforeWrite = [&](uint32_t offset, ByteView bytes) {
        // Only writes of whole pages fail. The small writes that set marks go through, so a bad
        // page can still be made obsolete.
        const bool bad = offset / kFssPageSize <= lastBadPage && bytes.size() > 100;
        return bad ? FSS_STATUS_VERIFY_FAILED : PAL_STATUS_SUCCESS;
    };
    byteAt(3, 200) = 0;  // and the next one is not blank
    ASSERT_OK(writeFile(*volume, "/dbroot/a", Bytes{1}));
    EXPECT_EQ(byteAt(2, kFssObsoleteAt), kFssMark);
    EXPECT_EQ(byteAt(4, kFssCommitAt), kFssMark);

    // Pages 5 to 8 now fail while page 9 would work. The error shows that the volume gives up
    // after a limited number of tries, and the old content stays because the new one was never
    // committed.
    lastBadPage = 8;
    EXPECT_STATUS(FSS_STATUS_VERIFY_FAILED, writeFile(*volume, "/dbroot/a", Bytes{2}));
    EXPECT_EQ(contentOf("/dbroot/a"), Bytes{1});
}

TEST(Allocation, TakesTheLeastWornBlock) {
    MemoryFlash chip(4 * kBlock);
    ASSERT_OK(fssMount(chip.open()));
    const uint16_t eraseCounts[] = {7, 9, 3, 3};
    // The first mount has written the block headers, and the counts are changed before the second
    // one reads them. Blocks 2 and 3 share the lowest count, and the lower block is taken.
    for (uint32_t block = 0; block < 4; ++block) storeU16(chip.bytes, block * kBlock + 14, eraseCounts[block]);
    ASSERT_OK(fssMkdir(**fssMount(chip.open()), kRoot));
    EXPECT_EQ(palToHex(slice(chip.bytes, 2 * kBlock + 13, 3)), "0E0300");
}

TEST(Model, AgreesAcrossRemountsUpToAFullVolume) {
    for (MemoryFlash chip : {MemoryFlash(64 * kKilobyte), MemoryFlash(128 * kKilobyte), MemoryFlash(256 * kKilobyte)}) {
        auto volume = *fssMount(chip.open());
        RandomWorkload workload(chip.deviceSize, chip.deviceSize / 12, 12);
        size_t refusals = 0;
        for (int step = 1; step <= 1500; ++step) {
            // Taken before the step, because the step changes the model. A write must succeed
            // whenever its pages fit beside the live ones, so space held by obsolete pages may
            // never be a reason to refuse.
            const size_t room = capacityOf(*volume) - pagesOf(workload.model());
            const PalStatus status = workload.step(*volume);
            ASSERT_EQ(status, workload.pagesAskedFor() <= room ? PAL_STATUS_SUCCESS : FSS_STATUS_VOLUME_FULL) << step;
            refusals += status == FSS_STATUS_VOLUME_FULL;
            if (step % 20 != 0) continue;
            // Two of three remounts follow a close. Every third, at steps 60, 120 and so on, goes
            // without and has to recover from the pages.
            if (step % 60 != 0) {
                ASSERT_OK(fssVolumeClose(std::move(volume)));
            }
            volume = *fssMount(chip.open());
            ASSERT_TRUE(*readEverything(*volume) == workload.model()) << step;
        }
        EXPECT_GT(refusals, 10u);
        EXPECT_EQ(chip.bitsAskedToRise, 0u);
    }
}

TEST(Model, ChurnWearsTheBlocksAlike) {
    MemoryFlash chip(1024 * kKilobyte);
    auto volume = *fssMount(chip.open());
    RandomWorkload workload(5, 12000, 12);
    for (int step = 1; step <= 12000; ++step) {
        ASSERT_OK(workload.step(*volume));
        if (step % 50 != 0) continue;
        ASSERT_OK(fssVolumeClose(std::move(volume)));
        volume = *fssMount(chip.open());
    }
    // Block 0 holds the directories, which never change, and is left alone while other blocks cost no copying.
    std::vector<uint16_t> counts;
    for (uint32_t block = 1; block < 16; ++block) counts.push_back(loadU16(chip.bytes, block * kBlock + 14));
    const auto [least, most] = std::ranges::minmax(counts);
    std::cout << "erase counts from " << least << " to " << most << "\n";
    // This also fails if some block was never erased, since twice 0 is 0.
    EXPECT_LT(most, 2 * least);
}

}  // namespace
}  // namespace ksr::test
