#include "pal/settings.h"

#include <gmock/gmock.h>

#include <thread>

#include "pal/text.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

using testing::ElementsAre;

TEST(Settings, FallBackUntilWrittenAndIgnoreCase) {
    constexpr DwordSetting kNumber{kSensorKey, "Number", 0xAABBCCDD};
    EXPECT_EQ(kNumber.read(), 0xAABBCCDD);
    EXPECT_EQ(palRegReadString(kSensorKey, "text", "usual"), "usual");
    EXPECT_STATUS(PAL_STATUS_OPEN_FAILED, palRegDeleteValue(kSensorKey, "number"));

    ASSERT_OK(palRegWriteDword(R"(software\KESTRUNE\KSN130)", "nUMBER", 7));
    ASSERT_OK(palRegWriteString(kSensorKey, "text", ""));
    EXPECT_EQ(kNumber.read(), 7u);
    EXPECT_EQ(palRegReadString(kSensorKey, "text", "usual"), "");

    ASSERT_OK(palRegWriteBinary(kSensorKey, "number", Bytes{1, 2}));
    EXPECT_EQ(kNumber.read(), 0xAABB0201);
    ASSERT_OK(palRegWriteBinary(kSensorKey, "number", Bytes(5)));
    EXPECT_EQ(kNumber.read(), 0xAABBCCDD);

    EXPECT_OK(palRegDeleteValue(kSensorKey, "number"));
    EXPECT_OK(palRegDeleteValue(kSensorKey, "number"));
    EXPECT_THAT(palRegReadBinary(kSensorKey, "number", Bytes{9}), ElementsAre(9));
}

TEST(Settings, NamesAreNeverPaths) {
    const std::string odd = std::string(kRootKey) + R"(\..)";
    ASSERT_OK(palRegWriteString(odd, "../a%41/b", "kept"));
    EXPECT_THAT(*palRegEnumKey(kRootKey), ElementsAre(".."));
    EXPECT_THAT(*palRegEnumValue(odd), ElementsAre("../a%41/b"));
    const SettingsKeyInfo info = *palRegQueryKeyInfo(odd);
    EXPECT_EQ(std::tie(info.subKeyCount, info.valueCount, info.longestValueName, info.longestValueData),
              std::tuple(0u, 1u, 9u, 5u));

    EXPECT_OK(palRegDeleteKey(odd));
    EXPECT_FALSE(palRegKeyExists(odd));
    EXPECT_TRUE(palRegKeyExists(kRootKey));
}

TEST(Settings, AReaderNeverSeesHalfAValue) {
    const SecretBytes small(10, 1), large(5000, 2);
    ASSERT_OK(palRegWriteBinary(kRootKey, "secret", small));
    std::atomic<bool> done = false;
    const std::jthread writer([&] {
        for (int i = 0; i < 40; ++i) EXPECT_OK(palRegWriteBinary(kRootKey, "secret", i % 2 ? small : large));
        done = true;
    });
    while (!done) ASSERT_THAT(palRegReadBinary(kRootKey, "secret"), testing::AnyOf(small, large));
}

}  // namespace
}  // namespace ksr::test
