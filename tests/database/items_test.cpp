#include "dss/items.h"

#include "ksr/crypto.h"
#include "pal/text.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

const DssKey kKey = DatabaseKeyRecord{PAL_CRYPTO_AES_CBC, 16, SecretBytes(16, 7)};

Result<DssItems> parse(ByteView content, const DssKey& key = {}) {
    FssOpenFile file{.mode = FssOpenMode::Read, .content = copyOf(content)};
    return dssItemsRead(file, key);
}

TEST(ItemFile, MalformedRecordsGiveNoItems) {
    const std::string tag = "050000000400000001000000";
    const std::pair<std::string, PalStatus> cases[] = {
        {tag + "0600000007000000616263C2412435", PAL_STATUS_SUCCESS},
        {tag + "0600000007000000616264C2412435", DSS_STATUS_BAD_DATA},
        {tag + "0600000003000000616263", DSS_STATUS_BAD_DATA},
        {tag + "06000000FFFFFFFF616263C2412435", FSS_STATUS_SHORT_READ},
        {tag, FSS_STATUS_SHORT_READ},
        {tag + tag, DSS_STATUS_BAD_RECORD},
        {"03000000020000000100", DSS_STATUS_BAD_RECORD},
        {"090000000400000001000000", DSS_STATUS_BAD_RECORD},
    };
    for (const auto& [hex, status] : cases) EXPECT_STATUS(status, parse(*palFromHex(hex))) << hex;
}

TEST(ItemFile, EncipheredBodyIsPaddedToWholeBlocks) {
    constexpr size_t kBodyAt = 20;
    for (const auto& [size, padCount] : {std::pair<size_t, int>{12, 16}, {13, 15}}) {
        const DssItems items{{1, SecretBytes(size, 'x')}};
        FssOpenFile file{.mode = FssOpenMode::Write};
        ASSERT_OK(dssItemsWrite(file, items, kKey));
        ASSERT_EQ(file.content.size(), kBodyAt + 49);
        EXPECT_EQ(dssItemsSize(items, kKey), kBodyAt + 49);
        EXPECT_EQ(file.content[kBodyAt], padCount);
        EXPECT_EQ(parse(file.content, kKey)->front().data, items.front().data);

        for (size_t at = kBodyAt; at < kBodyAt + 1 + 16 + 16; ++at) {
            Bytes damaged = file.content;
            damaged[at] ^= 0x80;
            EXPECT_STATUS(DSS_STATUS_BAD_DATA, parse(damaged, kKey)) << at;
        }
    }
}

}  // namespace
}  // namespace ksr::test
