/*
 * Follows grey images from creation through changes in place to their bitmap and serialised forms.
 * Most tests make the same picture of two rows and three columns, work on it through its handle
 * and compare bytes written out in full. The fixture's library has to be alive for the handles to
 * mean anything. The bitmap test also writes to the current directory.
 */
#include "core/image.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "core/bitmap.h"
#include "tests/support/library.h"

namespace ksr {
namespace {

using testing::ElementsAre;

class Images : public testing::Test {
protected:
    KsrHandle make(uint32_t quality = 0) {
        KsrHandle image = 0;
        EXPECT_OK(ksrImageCreate(&image, kPixels, 6, 2, 3, quality));
        return image;
    }

    static Bytes pixelsOf(KsrHandle image) {
        // The buffer takes its length from the image because reading demands the exact size: 7
        // bytes for a 6-byte image are refused below.
        Bytes pixels(ksrImageGetDataSize(image));
        EXPECT_OK(ksrImageGetData(image, pixels.data(), static_cast<uint32_t>(pixels.size())));
        return pixels;
    }

    static constexpr uint8_t kPixels[] = {1, 2, 3, 4, 5, 6};
    test::Library library;
};

TEST_F(Images, CreationRefusesWhatDoesNotAddUp) {
    // With pixels, the size must equal rows times columns: 5 does not match 2 x 3, and 0x10000 x
    // 0x10000 is 2^32, which wraps to 0 in 32 bits. Without pixels, a non-zero size passes only if
    // rows and columns are both 0; two rows give 40 instead.
    const struct {
        const uint8_t* pixels;
        uint32_t size, rows, columns, quality, expected;
    } cases[] = {
        {kPixels, 6, 0, 3, 0, 17},          {kPixels, 0, 2, 3, 0, 17},
        {kPixels, 5, 2, 3, 0, 17},          {kPixels, 6, 0x10000, 0x10000, 0, 17},
        {kPixels, 6, 2, 3, 0x08000000, 17}, {nullptr, 6, 2, 0, 0, 40},
        {nullptr, 0, 0, 0, 0, 17},          {nullptr, 6, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        KsrHandle image = 0;
        // The pointer difference prints the index of the failing case.
        EXPECT_STATUS(c.expected, ksrImageCreate(&image, c.pixels, c.size, c.rows, c.columns, c.quality)) << &c - cases;
    }
}

TEST_F(Images, FlipAndInvertInPlace) {
    const KsrHandle image = make();
    ASSERT_OK(::ksrImageFlipHorizontal(image));
    // Each row is reversed within itself: 1 2 3 becomes 3 2 1, and 4 5 6 becomes 6 5 4.
    EXPECT_THAT(pixelsOf(image), ElementsAre(3, 2, 1, 6, 5, 4));
    ASSERT_OK(::ksrImageFlipVertical(image));
    ASSERT_OK(::ksrImageInvertGreyscale(image));
    // The vertical flip swaps the rows to 6 5 4, 3 2 1, and inversion takes each value from 255,
    // so 6 becomes 249 and 1 becomes 254.
    EXPECT_THAT(pixelsOf(image), ElementsAre(249, 250, 251, 252, 253, 254));

    uint8_t buffer[7];
    EXPECT_STATUS(17, ksrImageGetData(image, buffer, 7));
    EXPECT_OK(ksrHandleDestroy(image));
    EXPECT_STATUS(17, ksrHandleDestroy(image));
    EXPECT_STATUS(13, ksrImageGetData(image, buffer, 6));
    // This call returns the quality itself and has no separate status, so a dead handle shows up
    // as a flag value.
    EXPECT_EQ(ksrImageGetQuality(image), 0x80000000);
}

TEST_F(Images, StrictUsabilityToleratesOnlySomeFlags) {
    for (const auto [quality, lenient, strict] : {std::array{0x40u, 1u, 1u}, {0x1u, 1u, 0u}, {0x80000000u, 0u, 0u}}) {
        EXPECT_EQ(ksrImageCheckUsability(make(quality), 0), lenient) << quality;
        EXPECT_EQ(ksrImageCheckUsability(make(quality), 1), strict) << quality;
    }
}

TEST_F(Images, BitmapHasPaddedRowsInStoredOrder) {
    // 14 bytes of file header, 40 of image header, 256 palette entries of 4 bytes and two rows
    // padded from 3 to 4 bytes make 14 + 40 + 1024 + 8 = 1086.
    Bytes bitmap(1086);
    // One byte too few makes the call fail but store the needed size here, which the second call
    // then passes on.
    uint32_t size = 1085;
    EXPECT_STATUS(5, ksrImageToBitmapBits(make(), bitmap.data(), &size));
    ASSERT_EQ(size, 1086u);
    ASSERT_OK(ksrImageToBitmapBits(make(), bitmap.data(), &size));
    EXPECT_THAT(copyOf(slice(bitmap, 0, 38)), ElementsAre('B', 'M', 0x3E, 4, 0, 0, 0, 0, 0, 0, 0x36, 4, 0, 0,  //
                                                          40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0,     //
                                                          0, 0, 0, 0, 8, 0, 0, 0));
    // Offset 1074 is the last palette entry; the pixels start at 1078, each row ending in one zero
    // byte.
    EXPECT_THAT(copyOf(slice(bitmap, 1074, 12)), ElementsAre(255, 255, 255, 0, 1, 2, 3, 0, 4, 5, 6, 0));

    // An empty picture counts as success but creates no file.
    EXPECT_OK(ksrRawSaveBmp(kPixels, 0, "none.bmp"));
    EXPECT_FALSE(std::filesystem::exists("none.bmp"));
    // Five pixels form a single row, padded to 8 bytes.
    EXPECT_OK(ksrRawSaveBmp(kPixels, 5, "one-row.bmp"));
    EXPECT_EQ(std::filesystem::file_size("one-row.bmp"), 1078u + 8);
}

TEST_F(Images, SerialisedFormComesBackUnlessItIsCutShort) {
    const ImagePtr image = ksrSafeGetImage(make(0x40));
    image->detail.emplace().fill(9);
    const Bytes bytes = ksrImageSerialize(*image);
    // The leading number counts the 6 pixels and 71 further bytes, 77 in all.
    EXPECT_EQ(loadU32(bytes, 0), 6u + 71);

    const ImagePtr back = *ksrImageDeserialize(bytes);
    EXPECT_EQ(std::tie(back->rows, back->quality, back->pixels, back->detail),
              std::tie(image->rows, image->quality, image->pixels, image->detail));
    // Three bytes cannot even hold the leading 32-bit number, while the last cut drops a single
    // byte.
    for (const size_t length : {size_t{3}, size_t{72}, bytes.size() - 1}) {
        EXPECT_STATUS(17, ksrImageDeserialize(slice(bytes, 0, length)));
    }
}

}  // namespace
}  // namespace ksr
