/*
 * Opens chip images kept in host files, reads, writes, erases, flushes and closes them, and
 * compares the outcome with what onDisk reads back. Names are relative to the working directory,
 * and the count of its entries holds only if that directory starts out empty.
 */
#include <filesystem>

#include "pal/file.h"
#include "pal/fss_file.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

Bytes onDisk(const std::string& path) { return *palFileReadAll(path); }

TEST(HostFile, MissingOrEmptyFileBecomesAnErasedChip) {
    ASSERT_OK(palFileWriteAll("empty", {}));
    for (const std::string name : {"missing", "empty"}) {
        ASSERT_OK(palFssFileOpen("file://" + name));
        EXPECT_TRUE(onDisk(name) == Bytes(kPalFssFileSize, 0xFF)) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 2) << "no draft is left";
}

TEST(HostFile, RefusesWhatItCannotHaveToItself) {
    const auto held = palFssFileOpen("file://held");
    // Another spelling of the same path is refused while held is alive, so comparing locator
    // strings would not be enough.
    EXPECT_STATUS(PAL_STATUS_OPEN_FAILED, palFssFileOpen("file://./held"));
    EXPECT_STATUS(PAL_STATUS_OPEN_FAILED, palFssFileOpen("file://no/such/folder"));
    EXPECT_STATUS(PAL_STATUS_BAD_LOCATOR, palFssFileOpen("file:/one"));
    EXPECT_STATUS(PAL_STATUS_BAD_LOCATOR, palFssFileOpen("file"));
}

TEST(HostFile, RangesAreCheckedAndReachTheFile) {
    PalFssFile file = *palFssFileOpen("file://chip");
    Bytes sixteen(16);
    // The last 16 bytes, ending at 0x400000. An offset one higher is refused below, and so is
    // 0xFFFFFFF8, where adding 16 wraps to 8 in 32 bits.
    EXPECT_OK(palFssFileRead(file, 0x3FFFF0, sixteen));
    for (const uint32_t offset : {0x3FFFF1u, 0xFFFFFFF8u}) {
        EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palFssFileRead(file, offset, sixteen));
        EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palFssFileWrite(file, offset, sixteen));
    }
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palFssFileEraseSectors(file, 0x3F0000, 2));
    // 0x10000 sectors of 0x10000 bytes come to 2^32, which wraps to 0 in 32 bits.
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palFssFileEraseSectors(file, 0, 0x10000));

    // Zeros go to 0xFFFF through 0x20000. Erasing at 0x12345 then clears the whole sector around
    // it, 0x10000 through 0x1FFFF, and leaves one zero byte on either side.
    ASSERT_OK(palFssFileWrite(file, 0xFFFF, Bytes(0x10002, 0)));
    ASSERT_OK(palFssFileFlush(file));
    ASSERT_OK(palFssFileEraseSectors(file, 0x12345, 1));
    ASSERT_OK(palFssFileClose(std::move(file)));
    Bytes expected(kPalFssFileSize, 0xFF);
    expected[0xFFFF] = expected[0x20000] = 0;
    EXPECT_TRUE(onDisk("chip") == expected);
}

TEST(HostFile, FailedFlushIsReportedAndTriedAgain) {
    struct FullDisk final : DurableFile {
        Result<size_t> readFromStart(ByteSpan) override { return PAL_STATUS_READ_FAILED; }
        PalStatus write(uint32_t, ByteView) override { return PAL_STATUS_SUCCESS; }
        PalStatus sync() override { return PAL_STATUS_WRITE_FAILED; }
        PalStatus makeEmpty() override { return PAL_STATUS_WRITE_FAILED; }
    };
    PalFssFile file = *palFssFileOpen("file://chip");
    file.file = std::make_unique<FullDisk>();
    ASSERT_OK(palFssFileWrite(file, 0, Bytes{1}));
    EXPECT_STATUS(PAL_STATUS_WRITE_FAILED, palFssFileFlush(file));
    // A failed flush must not count the data as stored, or this close would have nothing left to
    // report.
    EXPECT_STATUS(PAL_STATUS_WRITE_FAILED, palFssFileClose(std::move(file)));
}

}  // namespace
}  // namespace ksr::test
