/*
 * Checks the reader of finger image records in three formats, and the table lookup that turns
 * device identifiers into a sensor kind. Each builder makes one small valid record; the tests then
 * cut it short or overwrite a few bytes, so a refusal can be traced to that single change.
 */
#include "mss/matchers/ksrqz/extract/image_record.h"

#include "mss/matchers/ksrqz/extract/capture_device.h"
#include "tests/m3/fixture.h"

namespace ksr::m3 {
namespace {

// All are 40 x 32 pixels at 500 pixels per inch.
constexpr size_t kPixels = 40 * 32;

Bytes withPixels(std::string_view header) { return ByteWriter().bytes(hex(header)).fill(kPixels, 7).take(); }

// The lengths must agree with the layout: 0x50E = 14 + 1280 for the block with its header, and
// 0x532 = 36 + 14 + 1280 for the record.
Bytes ansiRecord() {
    return withPixels(
        "46495200 30313000 0000 00000532 00B90401 0000 001E 01 01 01F4 01F4 01F4 01F4 08 00 0000"
        "0000050E 00 01 01 FE 08 0028 0020 00");
}

// The record header is four bytes shorter here, so the total is 0x52E = 32 + 14 + 1280. Resolution
// is per centimetre: 0xC5 = 197, and 197 * 2.54 is 500 per inch.
Bytes isoRecord() {
    return withPixels(
        "46495200 30313000 0000 0000052E 0000 001E 01 02 00C5 00C5 00C5 00C5 08 00 0000"
        "0000050E 0A 01 01 FE 08 0028 0020 00");
}

// The 28 words take 112 bytes, the offset given in the eleventh word, and 112 + 1280 = 1392 is the
// first word.
Bytes rawRecord() {
    ByteWriter writer;
    for (const uint32_t word :
         {1392, 0, 1, 0, 5, 6, 7, 8, 100, 0, 112, 9, 9, 9, 1, 2, 40, 32, 500, 508, 8, 2, 9, 2, 0, 1, 0, 9}) {
        writer.u32(word);
    }
    return writer.fill(kPixels, 7).take();
}

TEST(M3ImageRecord, EachFormatIsReadWholeAndRefusedWhenCutShort) {
    for (const auto& [format, record] : {std::pair{Format::kAnsiImage, ansiRecord()},
                                         {Format::kIsoImage, isoRecord()},
                                         {Format::kRawImage, rawRecord()}}) {
        const FingerImage image = *readImageRecord(record, format);
        EXPECT_EQ(std::tuple(image.width, image.height, image.resolution), std::tuple(40, 32, 500));
        EXPECT_EQ(copyOf(image.pixels), Bytes(kPixels, 7));
        // Tries each shorter length, down from one byte missing to nothing at all. Copying the
        // slice gives a buffer that really ends there, so a memory checker can notice a read past
        // the end.
        for (size_t length = 0; length < record.size(); ++length) {
            ASSERT_EQ(readImageRecord(copyOf(slice(record, 0, length)), format).status(), Status::kBadImageRecord)
                << length;
        }
    }
}

TEST(M3ImageRecord, DamagedHeadersAreRefused) {
    const std::pair<size_t, const char*> ansiFaults[] = {
        {3, "20"},         // magic
        {9, "01"},         // length beyond 32 bits
        {13, "31"},        // record shorter than its block
        {14, "0000"},      // product without an owner
        {22, "02"},        // fingers
        {23, "03"},        // units
        {24, "012B"},      // 299 pixels per inch
        {26, "03E9"},      // 1001
        {28, "00000000"},  // nothing to divide by
        {30, "01FC"},      // pixels not square
        {32, "04"},        // depth
        {33, "02"},        // compression
        {36, "FFFFFFF0"},  // a block length that wraps when the header is added
        {36, "00000000"},  // a block shorter than its header
        {39, "0D"},        // a block shorter than its pixels
        {40, "0B"},        // finger position
        {41, "02"},        // views
        {42, "00"},        // view number
        {45, "03210001"},  // wider than 1.6 inches
        {45, "000102EF"},  // taller than 1.5 inches
    };
    // Each patch starts from a fresh valid record, so faults do not add up.
    for (const auto& [offset, digits] : ansiFaults) {
        EXPECT_EQ(readImageRecord(patched(ansiRecord(), offset, digits), Format::kAnsiImage).status(),
                  Status::kBadImageRecord)
            << offset;
    }
    // The limit itself is allowed: 0x320 = 800 pixels are 1.6 inches at 500 per inch. With one row
    // they need fewer bytes than the block holds, so only the width is under test here and in its
    // refused neighbour, 801.
    EXPECT_TRUE(readImageRecord(patched(ansiRecord(), 45, "03200001"), Format::kAnsiImage).ok());

    // Words absent from this list, such as those at 16 to 28 and 44 to 52, are not claimed to be
    // checked.
    for (const size_t word : {0, 4, 8, 12, 32, 36, 40, 56, 60, 64, 68, 72, 76, 80, 84, 92, 96, 100, 104}) {
        EXPECT_EQ(readImageRecord(patched(rawRecord(), word + 3, "80"), Format::kRawImage).status(),
                  Status::kBadImageRecord)
            << word;
    }
}

TEST(M3ImageRecord, IdentifiersGiveTheSensorKind) {
    const std::pair<const char*, int> products[] = {{"00E7FEB4 0000", 0xB4}, {"00120100 0000", 175},
                                                    {"00120000 F300", 165},  {"00120200 0300", 0},
                                                    {"00421234 0000", 191},  {"00B90401 0100", 0}};
    // The patch covers six bytes: the four of the product identifier and the two that follow,
    // which can decide the kind as well. An unlisted combination gives 0 and the record is still
    // accepted.
    for (const auto& [digits, kind] : products) {
        EXPECT_EQ(readImageRecord(patched(ansiRecord(), 14, digits), Format::kAnsiImage)->sensorKind, kind) << digits;
    }

    // The upper part of the key must equal 0x1234 and the lower part must lie in 5..7, both ends
    // included, to give 9. So 7 is found and 8 is not.
    constexpr CaptureDevice kTable[] = {{0x1234, 5, 7, 9}};
    EXPECT_EQ(lookupSensorKind(0x1234'00000007, kTable), 9);
    EXPECT_EQ(lookupSensorKind(0x1234'00000008, kTable), 0);
    EXPECT_EQ(lookupSensorKind(0x1235'00000005, kTable), 0);
}

}  // namespace
}  // namespace ksr::m3
