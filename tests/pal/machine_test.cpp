#include "pal/machine_identity.h"
#include "pal/os/process.h"
#include "pal/signature.h"
#include "tests/pal/hex.h"
#include "tests/support/sandbox.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

const std::string kUuid = "00112233445566778899AABBCCDDEEFF";
// Its fields hold two zeros and a 1, which a careless walk takes for the next structure.
const std::string kBiosStructure = "000600000100414200430000";
const std::string kStringlessStructure = "020401000000";
const std::string kSystemStructure = "0118020001020304" + kUuid;

Bytes smbios(uint16_t version, const std::string& structures, uint32_t length) {
    return ByteWriter().u8(0).u16be(version).u8(0).u32(length).bytes(hex(structures)).take();
}

TEST(Smbios, YieldsTheUuidOfTheSystemStructure) {
    const std::tuple<uint16_t, std::string, std::string> cases[]{
        {0x0201, kSystemStructure, kUuid},
        {0x0300, kBiosStructure + kStringlessStructure + kSystemStructure, kUuid},
        {0x0200, kSystemStructure, "status 7"},
        {0x0207, kBiosStructure, "status 7"},
        {0x0207, "0108020001020304" + kUuid, "status 7"},  // too short to have one: those bytes are its strings
        {0x0207, "0000" + kSystemStructure, "status 7"},
    };
    for (const auto& [version, structures, uuid] : cases) {
        EXPECT_EQ(hexOf(palSysInfoFindUuid(smbios(version, structures, structures.size() / 2))), uuid) << structures;
    }
}

TEST(Smbios, IsNeverReadPastItsEnd) {
    const Bytes table = smbios(0x0207, kBiosStructure + kSystemStructure, 0xFFFFFFFF);
    for (size_t size = 1; size < table.size(); ++size) {
        EXPECT_STATUS(PAL_STATUS_FAILED, palSysInfoFindUuid(copyOf(ByteView(table).first(size)))) << size;
    }
    EXPECT_STATUS(PAL_STATUS_FAILED, palSysInfoFindUuid(smbios(0x0207, kSystemStructure, 23)));
}

TEST(Machine, KeepsItsIdentity) {
    const SystemUuid identity = *palSysInfoGetSystemUuid();
    EXPECT_EQ(*palSysInfoGetSystemUuid(), identity);
    if (becomeMachine(2)) {
        EXPECT_NE(*palSysInfoGetSystemUuid(), identity);
    }
}

TEST(Process, ThisOneIsFoundAndIsNotTrusted) {
    EXPECT_TRUE(palProcessExists(palProcessCurrentId()));
    EXPECT_FALSE(palProcessExists(0x7FFFFFF0));
    EXPECT_TRUE(palProcessGetImageName(palProcessCurrentId())->starts_with("pal_test"));

    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, palProcessVerifySignature(palProcessCurrentId()));
    EXPECT_STATUS(PAL_STATUS_VERIFY_FAILED, palFileCheckSigner(palGetModuleFileName()));
    EXPECT_STATUS(PAL_STATUS_OS_ERROR, palFileSignerMatches(palGetModuleFileName()));
    EXPECT_STATUS(PAL_STATUS_OS_ERROR, palModuleVerifySignature("absent.dll"));
    EXPECT_STATUS(PAL_STATUS_OS_ERROR, palServiceVerifySignature());
}

}  // namespace
}  // namespace ksr::test
