#include "ksr/credentials/caller_validation.h"

#include "pal/crypto/cipher.h"
#include "pal/os/process.h"
#include "pal/settings.h"
#include "tests/support/sandbox.h"
#include "tests/support/status.h"
#include "tests/support/test_clock.h"

namespace ksr::test {
namespace {

constexpr std::string_view kSigners = R"(SOFTWARE\Kestrune\Signers)";

void trustSigners() {
    const Bytes key(32, 1);
    Bytes iv(16, 2);
    ASSERT_OK(palRegWriteBinary(kSigners, "OwnSignerKey", key));
    ASSERT_OK(palRegWriteBinary(kSigners, "OwnSignerIv", iv));
    Bytes record = ByteWriter().text("Maker of Sensors, Inc.").padTo(32).take();
    ASSERT_OK(palCryptoEncrypt(record, key, iv, PAL_CRYPTO_AES_CBC));
    ASSERT_OK(palRegWriteBinary(kSigners, "OwnSignerRecord", record));
    ASSERT_OK(palRegWriteString(kSigners, "Publisher", "Maker"));
    ASSERT_OK(palRegWriteString(kSigners, "Partner", "Partner"));
}

// The library is asked about first, then the program. Null stands for no valid signature.
bool accepts(const char* library, const char* program) {
    int asked = 0;
    return PAL_STATUS_SUCCESS == ksrValidateCaller([&](const std::filesystem::path&) -> Result<std::string> {
               const char* const signer = asked++ == 0 ? library : program;
               if (!signer) return PAL_STATUS_VERIFY_FAILED;
               return signer;
           });
}

TEST(CallerValidation, WantsBothSigners) {
    EXPECT_FALSE(accepts("", ""));
    trustSigners();
    EXPECT_TRUE(accepts("Maker of Sensors, Inc.", "Maker"));
    EXPECT_TRUE(accepts("Maker of Sensors, Inc", "Partner"));  // 21 bytes count
    EXPECT_FALSE(accepts("Maker of Sensors, In", "Maker"));
    EXPECT_FALSE(accepts(nullptr, "Maker"));
    EXPECT_FALSE(accepts("Maker of Sensors, Inc.", "maker"));
    EXPECT_FALSE(accepts("Maker of Sensors, Inc.", nullptr));

    ASSERT_OK(palRegDeleteValue(kSigners, "Partner"));
    EXPECT_FALSE(accepts("Maker of Sensors, Inc.", ""));
}

TEST(CallerValidation, AnUnsignedProgramPassesOnlyIn2010WithTheCheckOff) {
    constexpr uint32_t kStartOf2011 = 1293840000;
    TestClock clock(0);
    trustSigners();
    EXPECT_FALSE(ksrVerifyFileSignature(palGetModuleFileName()));
    EXPECT_FALSE(ksrIsServiceProcess());

    clock.setSecondsSince1970(kStartOf2011 - 1);
    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, ksrValidateCaller());
    ASSERT_OK(palRegWriteDword(kSensorKey, "enforceCallerValidation", 0));
    EXPECT_OK(ksrValidateCaller());
    EXPECT_TRUE(!logsAreReadable() || wasLogged(0x80040026));
    clock.setSecondsSince1970(kStartOf2011);
    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, ksrValidateCaller());
}

}  // namespace
}  // namespace ksr::test
