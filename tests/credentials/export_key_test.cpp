// Exported templates are authenticated with a key of their own, so that a site may replace its sealing key and still
// exchange templates with other installations.
#include "ksr/workflows/transfer.h"
#include "mss/template_record.h"
#include "pal/settings.h"
#include "scs/security/sealing.h"
#include "tests/pal/hex.h"

namespace ksr::test {
namespace {

TEST(ExportKey, IsNotTheSealingKey) {
    TemplatePtr record = *ksrTemplateRecordCreate(viewOf("template bytes"));
    record->finger = 2;
    record->features = 9;
    const ExportOrigin origin{4, 30, 14};
    const SecretBytes byDefault = *ksrExContainerWrite(*record, origin);
    const Bytes secret(20, 0x5A);
    const SecretBytes sealed = *scsSecretSeal(secret);

    ASSERT_OK(palRegWriteBinary(kSensorKey, "SealingKey", Bytes(32, 1)));
    EXPECT_FALSE(sameBytes(*scsSecretUnseal(sealed), secret));  // the new sealing key is in force
    EXPECT_OK(ksrExContainerRead(byDefault));
    EXPECT_TRUE(sameBytes(*ksrExContainerWrite(*record, origin), byDefault));

    ASSERT_OK(palRegWriteBinary(kSensorKey, "ExportKey", Bytes(32)));
    EXPECT_STATUS(KSR_STATUS_BAD_EXPORT, ksrExContainerRead(byDefault));
    const SecretBytes underNewKey = *ksrExContainerWrite(*record, origin);
    // Python: hmac.digest(hashlib.sha256(bytes(32)).digest(), <the first five records>, "sha256")
    EXPECT_EQ(palToHex(ByteView(underNewKey).last(32)),
              "63F1F7CEED39467E81B014EEDB7A07187D56B35C9831E518AAC5D37E5B4C33C9");
    EXPECT_OK(ksrExContainerRead(underNewKey));

    // Only a key of the default's length counts.
    ASSERT_OK(palRegWriteBinary(kSensorKey, "ExportKey", Bytes(31)));
    EXPECT_OK(ksrExContainerRead(byDefault));
}

}  // namespace
}  // namespace ksr::test
