#include "ksr/tag_value.h"

#include "pal/tag_value.h"
#include "tests/pal/hex.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

TEST(TagValueExports, SerialiseInTwoCallsAndParseByReference) {
    PalTagValContainer* container = nullptr;
    ASSERT_OK(::palTagValContainerInit(&container));
    EXPECT_OK(::palTagValSetDwordProperty(container, 0xFFEF, 0x11223344));
    EXPECT_OK(::palTagValSetBlobDataProperty(container, 2, 1, 3, "abc"));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ::palTagValSetDwordProperty(container, 0xFFF0, 0));
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ::palTagValSetBlobDataProperty(container, 3, 1, 3, nullptr));

    uint32_t size = 0;
    EXPECT_OK(::palTagValGetContainerDataAsBlob(container, &size, nullptr));
    Bytes blob(size);
    uint32_t wrongSize = size - 1;
    EXPECT_STATUS(PAL_STATUS_SIZE_MISMATCH, ::palTagValGetContainerDataAsBlob(container, &wrongSize, blob.data()));
    EXPECT_OK(::palTagValGetContainerDataAsBlob(container, &size, blob.data()));
    ::palTagValContainerUnInit(container);
    ASSERT_EQ(palToHex(blob), "EFFF04004433221102000300616263");

    ASSERT_OK(::palTagValContainerInit(&container));
    EXPECT_OK(::palTagValSetBlobAsContainerDataByRef(container, size, blob.data()));
    uint16_t length = 0;
    const uint8_t* data = nullptr;
    EXPECT_OK(::palTagValGetByteDataPropertyByRef(container, 2, &length, &data));
    EXPECT_EQ(data, &blob[12]);
    char text[5]{};
    EXPECT_OK(::palTagValGetBlobDataProperty(container, 2, 1, &length, text));
    EXPECT_STREQ(text, "abc");
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, ::palTagValGetBlobDataProperty(container, 2, 1, &++length, text));
    EXPECT_STATUS(PAL_STATUS_TAG_NOT_FOUND, ::palTagValGetDwordProperty(container, 3, &size));
    ::palTagValContainerUnInit(container);
}

TEST(TagValue, ParsingKeepsTheRecordsBeforeAFault) {
    const std::tuple<std::string_view, PalStatus, size_t> cases[]{
        {"", PAL_STATUS_FAILED, 0},
        {"01000000", PAL_STATUS_SUCCESS, 1},
        {"01000800AABBCCDDEEFF", PAL_STATUS_INVALID_PARAMETER, 0},
        {"01000100AA020001", PAL_STATUS_INVALID_PARAMETER, 1},
        {"01000100AAF0FF0000", PAL_STATUS_INVALID_PARAMETER, 1},
    };
    for (const auto& [blob, status, entries] : cases) {
        TagValContainer container;
        EXPECT_STATUS(status, palTagValSetBlobAsContainerData(container, hex(blob))) << blob;
        EXPECT_EQ(container.entries.size(), entries) << blob;
    }
}

TEST(TagValue, TheFirstOfEqualTagsCountsAndNumbersOnlyWiden) {
    TagValContainer container;
    ASSERT_OK(palTagValSetWordProperty(container, 7, 0x1234));
    ASSERT_OK(palTagValSetByteProperty(container, 7, 0x56));
    EXPECT_EQ(*palTagValGetDwordProperty(container, 7), 0x1234u);
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palTagValGetByteProperty(container, 7));
    palTagValRemoveProperty(container, 7);
    EXPECT_EQ(*palTagValGetWordProperty(container, 7), 0x56);
    EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, palTagValSetBlobDataProperty(container, 8, Bytes(0x10000)));
    EXPECT_EQ(container.totalSize(), 5u);
}

}  // namespace
}  // namespace ksr::test
