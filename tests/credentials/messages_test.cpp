#include "ksr/credentials/provisioning/messages.h"

#include <gmock/gmock.h>
#include <libxml/parser.h>

#include "ksr/credentials/provisioning/xml.h"
#include "pal/file.h"
#include "tests/credentials/service_reply.h"
#include "tests/support/sandbox.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
}

std::string soundReply() { return grantingReply("id 1", Bytes(48, 0), Bytes(32, 0xFF)); }

TEST(Base64, FollowsRfc4648AndBreaksLines) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
        {std::string(48, 0), std::string(64, 'A')},
        {std::string(51, 0), std::string(64, 'A') + "\r\nAAAA"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(ksrBase64Encode(viewOf(plain)), encoded);
        EXPECT_EQ(textOf(*ksrBase64Decode(encoded)), plain);
    }
    EXPECT_EQ(textOf(*ksrBase64Decode("\nZg==anything")), "f");
    for (const char* bad : {"Zm9", "Zm 9v", "Zm\n9v", "Z===", "Zg=v"}) {
        EXPECT_STATUS(KSR_STATUS_SERVICE_EXCHANGE_FAILED, ksrBase64Decode(bad)) << bad;
    }
}

TEST(ProvisionRequest, HasItsLayoutAndEscapesItsTexts) {
    ASSERT_OK(palRegWriteString(kOtpKey, "vipNamespace", "urn:n"));
    ASSERT_OK(palRegWriteString(kOtpKey, "vipSchemaLocation", "urn:n n.xsd"));
    OtpProvisionRequest request{"T", "O", "E", "R&D", "S", "M", "</Platform>", "A", {1, 2, 3}, {0xFF}, "59"};
    const Result<std::string> text = ksrOtpBuildRequest(request, "a \"b\"");
    EXPECT_EQ(*text, R"(<?xml version="1.0" encoding="UTF-8"?>
<GetSharedSecret xmlns="urn:n" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="urn:n n.xsd" Id="a &quot;b&quot;" Version="1.0">
  <TokenModel>T</TokenModel>
  <OtpAlgorithm type="O"/>
  <SupportedEncryptionAlgorithm>E</SupportedEncryptionAlgorithm>
  <DeviceId>
    <Manufacturer>R&amp;D</Manufacturer>
    <SerialNo>S</SerialNo>
    <Model>M</Model>
  </DeviceId>
  <Extension xsi:type="DeviceProvisionInfoType">
    <Platform>&lt;/Platform&gt;</Platform>
    <ApplicationID>A</ApplicationID>
    <Nonce>AQID</Nonce>
    <ClientTimestamp>59</ClientTimestamp>
    <AuthenticationData>/w==</AuthenticationData>
  </Extension>
</GetSharedSecret>
)");
    if (!underWine()) {
        ASSERT_OK(palFileWriteAll("request.xml", viewOf(*text)));
        EXPECT_EQ(std::system("xmllint --noout request.xml"), 0);
    }

    for (const char* unfit : {"caf\xE9", "bell\a"}) {
        request.platform = unfit;
        EXPECT_STATUS(KSR_STATUS_SERVICE_REQUEST_NOT_BUILT, ksrOtpBuildRequest(request, "id"));
    }
}

TEST(ProvisionResponse, GivesEveryField) {
    const std::string text = replaced(replaced(soundReply(), ">4<", "> -2\n<"), "<Time>0", "<Time>4294967295");
    const OtpProvisionResponse got = *ksrOtpParseResponse(text, "id 1");
    EXPECT_THAT((std::vector{got.deliveryMethod, got.containerVersion, got.encryptionAlgorithm, got.keyLabel,
                             got.secretType, got.secretId, got.issuer, got.usageType, got.digestAlgorithm, got.expiry}),
                testing::ElementsAre("HTTPS", "1.1", "AES128-CBC", "K1", "TOTP", "KRFS00000042", "Stand-in",
                                     "HMAC-SHA1-TRUNC-6DIGITS", "HMAC-SHA256", "2040-01-01T00:00:00Z"));
    EXPECT_EQ(std::tie(got.timing.start, got.timing.step, got.timing.drift), std::tuple(0xFFFFFFFFu, 30u, 0xFFFFFFFEu));
    EXPECT_EQ(got.cipher, Bytes(48, 0));
    EXPECT_EQ(got.digest, Bytes(32, 0xFF));
}

TEST(ProvisionResponse, EachRefusalAndEachFlawHasItsStatus) {
    const std::tuple<std::string, std::string, uint32_t> changes[] = {
        {">0000<", ">4e00<", 517},
        {">0000<", ">4e01<", 518},
        {">0000<", ">4e02<", 519},
        {">0000<", ">4e03<", 520},
        {">0000<", ">4e04<", 521},
        {">0000<", ">4e09<", 522},
        {">0000<", ">4e0d<", 523},
        {">0000<", ">4E0A<", 524},
        {">0000<", ">4e10<", 525},
        {">0000<", ">4e05<", 527},
        {">0000<", "><", 527},
        {"id 1", "id 2", 527},
        {"RequestId", "Id", 527},
        {"</Device>", "", 527},
        {"<Issuer>Stand-in</Issuer>", "", 527},
        {"Stand-in", "", 527},
        {"Stand-in", "<Name>Stand-in</Name>", 527},
        {"Stand-in", std::string(2047, 'x'), 0},
        {"Stand-in", std::string(2048, 'x'), 527},
        {"KRFS00000042", std::string(2048, 'x'), 527},
        {" algorithm=", " other=", 527},
        {">30<", ">30s<", 527},
        {">30<", ">4294967296<", 527},
        {"<Cipher>A", "<Cipher>*", 526},
    };
    for (const auto& [from, to, status] : changes) {
        EXPECT_STATUS(status, ksrOtpParseResponse(replaced(soundReply(), from, to), "id 1")) << from << " to " << to;
    }
    EXPECT_STATUS(KSR_STATUS_SERVICE_BAD_REPLY, ksrOtpParseResponse("", "id 1"));
}

TEST(ProvisionResponse, LoadsNothingEvenIfTheApplicationToldLibxml2To) {
    static int loads;
    loads = 0;
    const xmlExternalEntityLoader usual = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader([](const char*, const char*, xmlParserCtxtPtr) -> xmlParserInputPtr {
        ++loads;
        return nullptr;
    });
    xmlSubstituteEntitiesDefault(1);
    xmlLoadExtDtdDefaultValue = XML_DETECT_IDS;

    for (const std::string type :
         {R"(<!DOCTYPE r [<!ENTITY e SYSTEM "secret.txt">]>)", R"(<!DOCTYPE r SYSTEM "http://localhost/r.dtd">)",
          R"(<!DOCTYPE r [<!ENTITY e "inner">]>)"}) {
        const std::string text = replaced(replaced(soundReply(), "?>", "?>" + type), "Stand-in", "by &e;");
        EXPECT_STATUS(KSR_STATUS_SERVICE_BAD_REPLY, ksrOtpParseResponse(text, "id 1")) << type;
    }
    EXPECT_EQ(loads, 0);

    xmlLoadExtDtdDefaultValue = 0;
    xmlSubstituteEntitiesDefault(0);
    xmlSetExternalEntityLoader(usual);
}

}  // namespace
}  // namespace ksr::test
