// The bytes on the pipes, against those worked out by hand from the protocol.
#include <gtest/gtest.h>

#include <sstream>

#include "pal/text.h"
#include "scs/commands/builders.h"
#include "scs/commands/secure_builders.h"
#include "tests/support/status.h"

namespace ksr {
namespace {

using Id = ScsWorkItemId;

// Words of hexadecimal digits; "AB*3" is "ABABAB".
std::string expand(const std::string& pattern) {
    std::string digits;
    std::istringstream words(pattern);
    for (std::string word; words >> word;) {
        const size_t star = word.find('*');
        const int times = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
        // For "AB*3" the star is at position 2, so "AB" is added three times. A word without a
        // star is added whole, once. The count repeats what stands before it, so "00*64" is 64
        // bytes.
        for (int i = 0; i < times; ++i) digits += word.substr(0, star);
    }
    return digits;
}

Bytes bytes(const std::string& pattern) { return *palFromHex(expand(pattern)); }

// The length could be derived from the pattern, but it is written out as a second figure so that a
// slip in a repeat count is noticed.
struct Expected {
    Result<ScsCommandRequest> request;
    size_t length;
    uint32_t replySize;
    std::string pattern;
};

void expectRequests(const std::vector<Expected>& table) {
    for (const Expected& row : table) {
        SCOPED_TRACE(row.pattern);
        // The request is read only after this check. A row that fails it ends the whole table, and
        // the rows after it are not compared.
        ASSERT_OK(row.request);
        // The comparison is between texts, so patterns must use capital hexadecimal digits as
        // palToHex does.
        EXPECT_EQ(palToHex(row.request->bytes), expand(row.pattern));
        EXPECT_EQ(row.request->bytes.size(), row.length);
        EXPECT_EQ(row.request->replySize, row.replySize);
    }
}

TEST(Requests, WithoutParameters) {
    // Each request is the command byte alone. Reply sizes include the two bytes of the status
    // word: 2 means that nothing else comes back, and the 38 of GetVersion leave a record of 36
    // bytes.
    expectRequests({
        {scsCommandAlloc(Id::GetVersion), 1, 38, "01"},
        {scsCommandAlloc(Id::GetStartInfo), 1, 68, "19"},
        {scsCommandAlloc(Id::UnloadPatch), 1, 2, "1A"},
        {scsCommandAlloc(Id::StopPrint), 1, 2, "04"},
        {scsCommandAlloc(Id::GetPrintSignature), 1, 260, "03"},
        {scsCommandAlloc(Id::GetFingerStatus), 1, 7, "17"},
        {scsCommandAlloc(Id::GetConfiguration), 1, 2404, "15"},
        {scsCommandAlloc(Id::GetCfgTsbl), 1, 846, "38"},
        {scsCommandAlloc(Id::Decommission), 1, 2, "16"},
        {scsCommandAlloc(Id::RewritePmSector), 1, 2, "2D"},
        {scsCommandAlloc(Id::GetOwnershipInfo), 1, 6, "26"},
        {scsCommandAlloc(Id::GetCertificate), 1, 520, "29"},
        {scsCommandAlloc(Id::Lock), 1, 2, "1B"},
        {scsCommandAlloc(Id::GetUid), 1, 22, "27"},
    });
}

TEST(Requests, OfPlainCommands) {
    const Bytes data = bytes("A1A2A3");
    ScsSpiProtection protection{.operation = 1, .length = 240, .position = 20};
    // A fill that occurs nowhere else makes the place of the vector visible in the expected bytes.
    protection.iv.fill(0x77);

    // Numbers go out with the low byte first, so 0x30042120 becomes 20 21 04 30. A reset time of 0
    // is sent as 10 (0A00), the size of a peek adds to its reply (2 + 4 = 6), and the value of a
    // poke takes four bytes even if only two are written. The patch command is 06 or 36 depending
    // on the family, and the last byte of a flash command is 01 only when no data follows.
    expectRequests({
        {scsBuildReset(0), 3, 2, "05 0A00"},
        {scsBuildReset(0x1234), 3, 2, "05 3412"},
        {scsBuildPeek(0x30042120, 4), 6, 6, "07 20210430 04"},
        {scsBuildPoke(0x30042120, 2, 0xBEEF), 10, 2, "08 20210430 EFBE0000 02"},
        {scsBuildGpio({1, 0x200}), 73, 38, "0D 01000000 00020000 00*64"},
        {scsBuildSetRefClk({12000000, 2, 3, 4, 5}), 21, 2, "09 001BB700 02000000 03000000 04000000 05000000"},
        {scsBuildSetCpuClk(1, 2), 9, 2, "13 01000000 02000000"},
        {scsBuildSetSpiMode(3), 5, 2, "0A 03000000"},
        {scsBuildPatch(ScsChipFamily::SorvixTulmar, data), 4, 34, "06 A1A2A3"},
        {scsBuildPatch(ScsChipFamily::Pelmo, data), 4, 34, "36 A1A2A3"},
        {scsBuildInplacePatch(data, 1, 2), 12, 2, "36 A1A2A3 01000000 02000000"},
        {scsBuildWoeSetup(data), 57, 2, "12 A1A2A3 00*53"},
        {scsBuildWoeEnter(0x102), 3, 2, "0C 0201"},
        {scsBuildSpiTransfer(data), 38, 5, "0B 00*20 03000000 00*10 A1A2A3"},
        {scsBuildSpiTransfer(data, protection), 38, 5, "0B 77*16 F0000000 03000000 1400 0100 00*6 A1A2A3"},
        {scsBuildSpiSlaveFastRead(data, 0x140), 118, 2, "1F 03000000 40010000 00*106 A1A2A3"},
        {scsBuildSpiFlash(0x10200, 0x100, {}, 0x0B), 11, 2, "3A 00020100 00010000 0B 01"},
        {scsBuildSpiFlash(0x10200, 0, data, 0x02), 14, 2, "3A 00020100 00000000 02 00 A1A2A3"},
    });
}

TEST(Requests, OfLedCommands) {
    ScsLedParams led{.onTime = 500, .offTime = 0x102, .duration = 9};
    // Word 27 has 27 * 4 = 108 bytes of zeros before it, which fixes both its position and its
    // byte order in the pattern.
    led.words[27] = 0xE0E0C000;
    ScsLedExParams ledEx{.totalTime = 3000};
    // An entry takes 7 bytes, so filling the second one leaves 7 zeros before it. The 98 zeros
    // behind it are 14 more entries, 16 in all.
    ledEx.entries[1] = {1, 2, 3, 4, 5, 0x706};
    ScsLedEx2Params ledEx2{.totalTime = 3000};
    ledEx2.entries[1] = {.time = 500, .kind = 1, .level = 2, .step = 3, .stepTime = 32};
    // An entry takes 20 bytes here: 4 for the time, 4 single bytes and three slots of 4. The two
    // slots left empty give the 8 zeros, and within a slot the second value goes out first (BB
    // AA).
    ledEx2.entries[1].slots[2] = {0xAA, 0xBB};

    expectRequests({
        {scsBuildLed(led), 119, 2, "24 00*108 00C0E0E0 F401 0201 00 09"},
        {scsBuildLedEx(ledEx), 117, 2, "2A 00*7 0102030405 0607 00*98 B80B0000"},
        {scsBuildLedEx2(ledEx2), 125, 2, "39 B80B0000 00*20 F401 0000 01020320 00*8 BBAA0000 00*80"},
    });
}

TEST(Requests, OfSecureCommands) {
    const Bytes data = bytes("A1A2A3"), more = bytes("B1B2");
    const Bytes key = bytes("11*32"), other = bytes("22*32"), ten = bytes("33*10"), credential = bytes("44*48");
    const Bytes c = bytes("CC*256"), d = bytes("DD*256"), modulus = bytes("EE*256"), sixteen = bytes("55*16");

    // Each input is filled with a byte of its own, so a field in the wrong place is easy to spot.
    // Some fields have a fixed width and are padded: three bytes of ownership data are followed by
    // 61 zeros to make 64. Others follow at the end in their real length, announced by 16-bit
    // counts, so MatchVerify has 1 + 2 + 2 + 32 + 3 = 40 bytes. Both TakeOwnershipEx rows have 845
    // bytes, since omitted fields are sent as zeros.
    expectRequests({
        {scsBuildTakeOwnership(data), 66, 66, "0F 03 A1A2A3 00*61"},
        {scsBuildTakeOwnershipEx({0x80000, 0x10000, key, other, c, d, modulus}), 845, 260,
         "2C 1F00 0000 EE*256 00000800 00000100 11*32 22*32 CC*256 DD*256"},
        {scsBuildTakeOwnershipEx({.parameterB = other, .parameterC = c}), 845, 260, "2C 1200 00*298 22*32 00*512"},
        {scsBuildResetOwnership(data, key), 98, 2, "10 03 A1A2A3 00*61 11*32"},
        {scsBuildMatchVerify(data, key), 40, 4116, "1C 0300 0000 11*32 A1A2A3"},
        {scsBuildSignEncTemplateData(data, more), 10, 4100, "1D 0300 0200 A1A2A3 B1B2"},
        {scsBuildDecVerifyTemplateData(data, more, key), 116, 4102, "1E 0300 0200 00*12 B1B2 00*62 11*32 A1A2A3"},
        {scsBuildGetAuthData(data, {}), 8, 4100, "2B 0300 0000 A1A2A3"},
        {scsBuildVipCreateClientAuthToken({7, ten, data}), 144, 51, "31 07 03000000 33*10 A1A2A3 00*125"},
        {scsBuildVipProvisionOtpSeed({7, sixteen, ten, credential, key}), 113, 50,
         "32 07 55*16 33*10 00*5 44*48 11*32"},
        {scsBuildVipCreateTotpToken({1, ten, credential, key}), 113, 35, "33 01 00*15 33*10 00*6 44*48 11*32"},
    });
}

TEST(Requests, RefuseWhatDoesNotFit) {
    // 0x10000 is one more than a 16-bit count can hold.
    const Bytes huge(0x10000);
    // Several rows exceed a fixed field by a single byte: 57 where 56 fit, 65 where 64 fit and 129
    // where 128 fit. They must be refused, not cut short.
    for (const Result<ScsCommandRequest>& request : {
             scsBuildWoeSetup(Bytes(57)),
             scsBuildSpiSlaveFastRead(Bytes(5), 100),
             scsBuildPatch(ScsChipFamily::Sorvix, huge),
             scsBuildTakeOwnership(Bytes(65)),
             scsBuildResetOwnership(Bytes(65), {}),
             scsBuildMatchVerify(huge, {}),
             scsBuildDecVerifyTemplateData({}, Bytes(65), {}),
             scsBuildVipCreateClientAuthToken({.applicationId = Bytes(129)}),
         }) {
        EXPECT_STATUS(PAL_STATUS_INVALID_PARAMETER, request);
    }
    // Empty setup data is a different failure from data that is too long and has its own status.
    EXPECT_STATUS(1001u, scsBuildWoeSetup({}));
}

TEST(Replies, FirmwareStatuses) {
    // Several words share a status, for instance 0x0401 and 0x0491 both give 42. Two words other
    // than zero, 0x0412 and 0x0301, count as success, so callers cannot take every nonzero word
    // for a failure.
    const std::pair<uint16_t, uint32_t> table[] = {
        {0x0000, 0},   {0x0412, 0},   {0x0301, 0},   {0x0401, 42},  {0x0491, 42},  {0x0402, 46},
        {0x0450, 46},  {0x0403, 44},  {0x0409, 44},  {0x0411, 44},  {0x0404, 370}, {0x0405, 43},
        {0x0406, 49},  {0x0407, 47},  {0x042B, 389}, {0x0430, 365}, {0x0431, 380}, {0x044F, 373},
        {0x0451, 366}, {0x0452, 367}, {0x0457, 368}, {0x0466, 381}, {0x0469, 512}, {0x0408, 52},
    };
    for (const auto& [word, status] : table) EXPECT_EQ(scsFirmwareStatusToStatus(word), status) << word;
}

TEST(Replies, LoseTheirStatusWordUnlessTheyAreHandshakes) {
    // Read as a status word these bytes are 0x0316, which is no failure, so an ordinary command
    // keeps only the last byte. They are also how a TLS handshake record begins, and for commands
    // 17 and 68 the reply must stay whole.
    const SecretBytes reply{0x16, 0x03, 0x00};
    EXPECT_EQ(*scsCommandParseReply(1, reply), SecretBytes{0x00});
    EXPECT_EQ(*scsCommandParseReply(17, reply), reply);
    EXPECT_EQ(*scsCommandParseReply(68, reply), reply);
    // A single byte is too short to hold a status word.
    EXPECT_STATUS(KSR_STATUS_FIRMWARE_ERROR, scsCommandParseReply(1, {0x00}));
}

}  // namespace
}  // namespace ksr
