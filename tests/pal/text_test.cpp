#include "pal/text.h"

#include <gmock/gmock.h>

#include "pal/file.h"
#include "pal/local_time.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

using testing::ElementsAre;

TEST(Text, WhatDoesNotFitIsRefusedNotCut) {
    const WideString wide{'c', 'a', 'f', 0xE9};
    const std::string narrow = *palWideToStr(wide);
    EXPECT_EQ(*palStrToWide(narrow, 5), wide);
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palStrToWide(narrow, 4));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palWideToStr(wide, narrow.size()));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palWideToStr(WideString{'a', 0xD800}));  // half a character

    char field[4];
    EXPECT_EQ(palSprintf(field, "%d", 123), 3);
    EXPECT_STREQ(field, "123");
    EXPECT_EQ(palSprintf(field, "%d", 1234), -1);
    EXPECT_STREQ(field, "");
}

TEST(Text, PrefixesAndHex) {
    EXPECT_TRUE(palStrIStartsWith("FILE://x", "file:"));
    EXPECT_TRUE(palStrIStartsWith("", ""));
    EXPECT_FALSE(palStrIStartsWith("fil", "file:"));
    EXPECT_EQ(palFromHex("00aF"), (Bytes{0, 0xAF}));
    for (const char* bad : {"0", "0g", "-1", " 1"}) EXPECT_FALSE(palFromHex(bad)) << bad;
}

TEST(Text, CommandLinesSplitAtSpacesOutsideQuotes) {
    EXPECT_THAT(palCmdLineSplit(" a\t\"b c\" \"\" \"open", 9), ElementsAre("app.exe", "a", "b c", "", "open"));
    EXPECT_THAT(palCmdLineSplit("a b", 2), ElementsAre("app.exe", "a"));
}

TEST(LocalTime, IsFormattedAndPacked) {
    constexpr LocalTime kTime{2026, 3, 5, 7, 8, 9};
    EXPECT_EQ(palTimeFormatLocal(TimeForm::DateAndTime, kTime), "2026-03-5_07-08-09");
    EXPECT_EQ(palTimeFormatLocal(TimeForm::TimeOnly, kTime), "07:08:09");
    EXPECT_EQ(palTimeGetPacked(kTime), 0b00101'0011'1111110'00111'001000'00100u);
    EXPECT_EQ(palTimeGetPacked({2028, 2, 1, 0, 0, 0}), 0b00001'0011'0000000u << 16);

    const LocalTime midJune2040 = palTimeGetLocal(2223331200);  // in any time zone
    EXPECT_EQ(std::pair(midJune2040.year, midJune2040.month), std::pair(2040, 6));
}

TEST(Files, AreWrittenReadAndFound) {
    std::filesystem::create_directories("a/b");
    ASSERT_OK(palFileWriteAll("a/b/x.QCF", Bytes(70000, '\n')));
    ASSERT_OK(palFileAppend("a/b/x.QCF", Bytes(2, '\n')));
    ASSERT_OK(palFileWriteAll("a/y.txt", {}));
    EXPECT_STATUS(PAL_STATUS_SIZE_MISMATCH, palFileReadAll("a/b/x.QCF", 70001));
    EXPECT_STATUS(PAL_STATUS_OPEN_FAILED, palFileWriteAll("absent/x", {}));

    std::vector<Bytes> found;
    palDirWalk("a", ".qcf", [&](const std::string& path) { found.push_back(*palFileReadAll(path)); });
    EXPECT_THAT(found, ElementsAre(Bytes(70002, '\n')));
}

}  // namespace
}  // namespace ksr::test
