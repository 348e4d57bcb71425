// What the blocking commands make of their replies.
#include "pal/settings.h"
#include "pal/text.h"
#include "scs/commands/secure_commands.h"
#include "scs/sensor_info.h"
#include "tests/scs/rig.h"

namespace ksr::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class InvertingCipher final : public ScsPayloadCipher {
public:
    PalStatus encrypt(ByteSpan payload) override {
        for (uint8_t& byte : payload) byte ^= 0xFF;
        return PAL_STATUS_SUCCESS;
    }
    PalStatus decrypt(SecretBytes& payload) override { return encrypt(payload); }
};

// A channel that is up and leaves the bytes as they are, so that what lies beneath it can be read.
class PlainChannel final : public ScsSecureChannel {
public:
    PalStatus wrap(SecretBytes&, uint32_t&) override { return PAL_STATUS_SUCCESS; }
    PalStatus unwrap(SecretBytes&) override { return PAL_STATUS_SUCCESS; }
    bool established() const override { return true; }
    size_t keyLength() const override { return 32; }
    void reset() override {}
    void close(bool) override {}
};

struct Commands : testing::Test, Rig {};

TEST(Identity, ChipFamilies) {
    const std::pair<uint32_t, int> table[] = {{0, 0},  {4, 0},  {5, 1},  {9, 1},  {10, 0}, {16, 2}, {34, 2}, {35, 0},
                                              {48, 1}, {49, 1}, {60, 1}, {61, 1}, {62, 0}, {63, 1}, {64, 0}, {80, 3}};
    for (const auto& [product, family] : table) EXPECT_EQ(static_cast<int>(scsChipFamilyLookup(product)), family);
}

TEST(Identity, VersionTexts) {
    const ScsFirmwareVersion rom = *scsParseFirmwareVersion(versionRecord(4, 30, 1, 7));
    EXPECT_EQ(scsFormatVersionText(rom, 0), "04.30.07.0012 Sorvix ROM");
    EXPECT_EQ(scsFormatVersionText(rom, 14), "04.30.07.0012 Sorvix ROM [KSN130 flex type 14]");
    EXPECT_EQ(scsFormatVersionText({.build = 123456, .major = 5, .firmwareType = 20}, 128),
              "05.00.00.123456 Ulth* Unknown");
    EXPECT_EQ(scsSensorIdentityKey(rom.identity), R"(SOFTWARE\Kestrune\ksn130\616263646566)");
}

TEST_F(Commands, TheVersionRecordNeedsTwentyTwoBytesAndSaysWhetherItIsATulmar) {
    const auto device = attachScripted();
    const Bytes tulmar = versionRecord(4, 30, 5);
    device->answer(slice(tulmar, 0, 21));
    EXPECT_EQ(*scsSensorGetVersionText(*sensor), "");
    EXPECT_STATUS(200u, scsSensorGetFirmwareVersion(*sensor));

    device->answer(slice(tulmar, 0, 22));
    EXPECT_EQ(*scsSensorGetVersionText(*sensor), "04.30.00.0012 Tulmar ROM");
    EXPECT_EQ(scsSensorGetFirmwareVersion(*sensor)->firstWord, 0xA1B2C3D4);
    EXPECT_TRUE(scsSensorIsEncryptionRequired(*sensor));

    device->answer(versionRecord(4, 30, 1));
    EXPECT_OK(scsCommandGetVersion(*sensor));
    EXPECT_FALSE(scsSensorIsEncryptionRequired(*sensor));
}

TEST_F(Commands, AReplyOneByteShortIsRefused) {
    const auto device = attachScripted();
    setFirmware(4, 21);
    ScsSensor& s = *sensor;
    const Bytes four(4);
    struct Row {
        Bytes start;
        size_t length;
        std::function<PalStatus()> call;
    };
    const Row table[] = {
        {{}, 66, [&] { return scsCommandGetStartInfo(s).status(); }},
        {{}, 20, [&] { return scsCommandGetUid(s).status(); }},
        {{}, 844, [&] { return scsCommandGetCfgTsbl(s).status(); }},
        {{}, 4, [&] { return scsCommandPeek(s, 0, 4).status(); }},
        {{}, 4, [&] { return scsCommandSpiTransfer(s, four).status(); }},
        {{}, 64, [&] { return scsCommandTakeOwnership(s, {}).status(); }},
        {{}, 258, [&] { return scsCommandTakeOwnershipEx(s, {}).status(); }},
        {{}, 4, [&] { return scsCommandGetOwnershipInfo(s).status(); }},
        {{}, 518, [&] { return scsCommandGetCertificate(s).status(); }},
        {{0}, 34, [&] { return scsCommandGetPrintSignature(s).status(); }},
        {{1}, 258, [&] { return scsCommandGetPrintSignature(s).status(); }},
        {{64, 0}, 82, [&] { return scsCommandMatchVerify(s, four, {}, {}).status(); }},
        {{12, 0}, 14, [&] { return scsCommandSignEncTemplateData(s, four, {}).status(); }},
        {{5, 0, 3, 0}, 12, [&] { return scsCommandDecVerifyTemplateData(s, four).status(); }},
        {{0, 1}, 258, [&] { return scsCommandGetAuthData(s, four, {}).status(); }},
        {{20}, 49, [&] { return scsCommandVipCreateClientAuthToken(s, {}).status(); }},
        {{20}, 33, [&] { return scsCommandVipCreateTotpToken(s, {}).status(); }},
        {{}, 48, [&] { return scsCommandVipProvisionOtpSeed(s, {}).status(); }},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(&row - table);
        device->answer(ByteWriter().bytes(row.start).padTo(row.length).take());
        EXPECT_OK(row.call());
        device->answer(ByteWriter().bytes(row.start).padTo(row.length - 1).take());
        EXPECT_STATUS(KSR_STATUS_BAD_LENGTH, row.call());
    }
    device->answer(ByteWriter().u8(33).padTo(33).take());
    EXPECT_STATUS(KSR_STATUS_BAD_LENGTH, scsCommandVipCreateTotpToken(s, {}));
}

TEST_F(Commands, SomeAreNotSentToEveryFirmware) {
    const auto device = attachScripted();
    setFirmware(4, 52);
    EXPECT_EQ(scsCommandGetOwnershipInfo(*sensor)->info, 0xFFFF);
    EXPECT_STATUS(221u, scsCommandSpiTransfer(*sensor, Bytes{5}));
    EXPECT_STATUS(221u, scsCommandSpiSlaveFastRead(*sensor, Bytes{5}, 64));
    EXPECT_THAT(device->requests(), IsEmpty());
}

TEST_F(Commands, APatchIsUnloadedOnlyWhenOneIsKnownOf) {
    const auto device = attachScripted();
    device->answer(versionRecord(4, 30, 1, 7));
    device->answer();
    device->answer();
    EXPECT_OK(scsCommandGetVersion(*sensor));
    for (int i = 0; i < 2; ++i) EXPECT_OK(scsCommandUnloadPatch(*sensor));
    EXPECT_EQ(*scsSensorGetPatchLevel(*sensor), 0);

    change([](SensorDevice& d) { d.patches.loaded.typeMask = 1; });
    for (int i = 0; i < 2; ++i) EXPECT_OK(scsCommandUnloadPatch(*sensor));
    EXPECT_THAT(device->requests(), ElementsAre(Bytes{1}, Bytes{26}, Bytes{26}));
}

TEST_F(Commands, TemplatePayloadsNeverTravelPlainToASensorThatEnciphers) {
    const auto device = attachScripted(16, 5);
    change([](SensorDevice& d) { d.security.channel = std::make_unique<PlainChannel>(); });
    const Bytes digest(32, 0x0F), key(32, 0x3C);
    EXPECT_STATUS(4u, scsCommandMatchVerify(*sensor, Bytes{1, 2}, digest, key));
    EXPECT_THAT(device->requests(), IsEmpty());

    change([](SensorDevice& d) { d.security.payloadCipher = std::make_unique<InvertingCipher>(); });
    device->answer(ByteWriter().u16(2).fill(16, 0x99).u8(0xF0).u8(0xF1).u8(0x99).take());
    EXPECT_EQ(*scsCommandMatchVerify(*sensor, Bytes{1, 2}, digest, key), (SecretBytes{0x0F, 0x0E}));
    for (const Bytes& first : {Bytes{1}, Bytes{}}) {
        device->answer(Bytes{0, 0});
        EXPECT_OK(scsCommandSignEncTemplateData(*sensor, first, Bytes{2}));
    }
    const Bytes block = ByteWriter().u8(0xFE).u8(0xFD).padTo(16, 0xFF).take();
    EXPECT_THAT(device->requests(),
                ElementsAre(ByteWriter().u8(28).u32(2).fill(32, 0x33).bytes(block).take(),
                            ByteWriter().u8(29).u16(1).u16(1).bytes(block).take(), Bytes{29, 0, 0, 1, 0, 2}));
}

TEST_F(Commands, DecommissioningForgetsTheOwnerKeysOnlyWhenTheSensorAgrees) {
    const auto device = attachScripted(7, 3);
    setFirmware(4, 21);
    const std::string key = R"(SOFTWARE\Kestrune\ksn130\616263646566)";
    for (const char* slot : {"1", "8"}) ASSERT_OK(palRegWriteBinary(key, slot, Bytes{1}));

    device->offer(sim::Pipe::Reply, {0x04, 0x04});
    EXPECT_STATUS(370u, scsCommandDecommission(*sensor));
    EXPECT_EQ(palRegReadBinary(key, "1").size(), 1u);
    device->answer();
    EXPECT_OK(scsCommandDecommission(*sensor));
    for (const char* slot : {"1", "8"}) EXPECT_THAT(palRegReadBinary(key, slot), IsEmpty());
}

TEST_F(Commands, APlainSensorsUidIsTheDigestOfItsIdentity) {
    attachScripted();
    setFirmware(4, 30);
    const ScsSensorUid uid = *scsSensorGetUid(*sensor);
    EXPECT_EQ(uid.productId, 5);
    EXPECT_EQ(palToHex(uid.identifier), "E80B5017098950FC58AAD83C8C14978E");  // MD5 of "abcdef"
}

TEST_F(Commands, OneApplicationOptsOutOfSecureDataInModeThree) {
    attachScripted(7, 3);
    for (const auto& [name, secure] : {std::pair{"Carvelstrand Login", false}, {"carvelstrand", true}, {"", true}}) {
        EXPECT_OK(scsSensorUpdateSecureDataMode(*sensor, name));
        EXPECT_EQ(scsSensorIsSecureDataMode(*sensor), secure) << name;
    }
}

// Two applications that have the sensor open each keep their own, whichever of them asked last.
TEST_F(Commands, EachHandleKeepsTheSecureDataModeOfItsApplication) {
    attachScripted(7, 3);
    const ScsSensorPtr other = *openReady(host.path());
    EXPECT_OK(scsSensorUpdateSecureDataMode(*sensor, "Login"));
    EXPECT_OK(scsSensorUpdateSecureDataMode(*other, "Carvelstrand Login"));
    EXPECT_TRUE(scsSensorIsSecureDataMode(*sensor));
    EXPECT_FALSE(scsSensorIsSecureDataMode(*other));
    EXPECT_OK(scsSensorCloseSync(*other));
}

}  // namespace
}  // namespace ksr::test
