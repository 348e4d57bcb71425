// The forms that calibration results are stored and sent in.
#include <gmock/gmock.h>

#include "pal/settings.h"
#include "pal/text.h"
#include "scs/calibration/last_cal.h"
#include "scs/calibration/register_script.h"
#include "scs/calibration/results_codec.h"
#include "scs/calibration/woe_params.h"
#include "tests/support/status.h"

namespace ksr::test {
namespace {

using enum CalValue;

// No two numbers in it are the same: value n is chosen as 0x10 + n, and is 0x40 + n by default.
CalResults distinctResults(ScsChipFamily family) {
    CalDefaults defaults;
    for (uint16_t n = 0; n < kCalValueCount; ++n) defaults.values[n] = 0x40 + n;
    CalResults results = calResultsCreate(family, {}, defaults);
    for (uint32_t n = 0; n < kCalValueCount; ++n) calResultsSetValue(results, static_cast<CalValue>(n), 0x10 + n);
    CalGroupRecord& commDet = *results[CalGroup::CommDet];
    commDet.commDetFlags = kCalInvertImage | kCalSplitImageUsed;
    commDet.algorithm = 0x123;
    commDet.gainTableIndex = {8, 9};
    // Puts the default 0x4F in use for this group instead of the chosen 0x1F, which lets the tests
    // below tell which of the two sets a form writes.
    results[CalGroup::Adc]->isDefault = true;
    results[CalGroup::PgaGain]->isOverridden = true;
    results[CalGroup::Woe]->status = 22;
    results[CalGroup::Woe]->attempts = 2;
    results[CalGroup::Woe]->woeState = 4;
    results.outcome = 19;
    return results;
}

TEST(CalibrationResults, SettingsReplaceDefaultsAndThePrimaryGainLeadsTheOverriddenSet) {
    // The name is made from the clock, 18, and the speed, 5, of the results created below. The
    // stored number is wider than a value: 0x12345 is cut to its low 16 bits, 0x2345, while Cf2
    // has no setting and keeps its default of 2.
    ASSERT_OK(palRegWriteDword(R"(SOFTWARE\Kestrune\CAL)", "SO18_SS05_CF1", 0x12345));
    CalResults results = calResultsCreate(ScsChipFamily::Sorvix, {.soClock = 18, .swipeSpeed = 5}, CalDefaults{{1, 2}});
    const CalGroupRecord& record = calResultsGetGroup(results, CalGroup::CommDet);
    EXPECT_EQ(record.defaults, (CalValueSet{{0x2345, 2}}));

    calResultsSetValue(results, Lna1bZ0, 7);
    calResultsSetValue(results, Lna1aZ0, 3);
    EXPECT_EQ(record.chosen, (CalValueSet{{0, 0, 3, 0, 7, 0}}));
    // Setting Lna1bZ0 to 7 also fills the value after it in the overridden set, but not in the
    // chosen one. Lna1aZ0 has no such follower: the value after it stays 0.
    EXPECT_EQ(record.overridden, (CalValueSet{{0, 0, 3, 0, 7, 7}}));
}

TEST(CalibrationResults, SurviveTheSettingsStoreUnderTheirNames) {
    const std::string key = R"(SOFTWARE\Kestrune\Device)";
    CalResults loaded;
    // With nothing stored, loading reports false instead of handing out empty results as if they
    // had been saved.
    EXPECT_FALSE(calResultsLoadLastCal(loaded, key));

    const CalResults results = distinctResults(ScsChipFamily::Sorvix);
    calResultsSaveLastCal(results, key);
    EXPECT_TRUE(calResultsLoadLastCal(loaded, key));
    EXPECT_EQ(loaded.groups, results.groups);
    // Lna1bSec is value 5, so its chosen number is 0x10 + 5. Delay is value 15, so its default is
    // 0x40 + 15.
    EXPECT_EQ(palRegReadDword(key + R"(\LastCal\CommDet\Chosen)", "Lna1bSec", 0), 0x15u);
    EXPECT_EQ(palRegReadDword(key + R"(\LastCal\Adc\Default)", "Delay", 0), 0x4Fu);
    EXPECT_EQ(palRegReadDword(key + R"(\LastCal\Woe)", "State", 0), 4u);
}

TEST(CalibrationResults, SurviveABlobWhoseRecordSizesAreChecked) {
    const CalResults results = distinctResults(ScsChipFamily::Sorvix);
    const Bytes blob = calResultsGetBlob(results);
    // Six records, each with a header of four bytes: a 16-bit type and a 16-bit length, low byte
    // first. The last one has type 8, length 4 and the outcome, 0x13 = 19. The one before it has
    // type 5 and length 15, and begins with the status, 0x16 = 22, and the attempts, 2.
    EXPECT_EQ(blob.size(), 6u * 4 + 62 + 11 + 11 + 14 + 15 + 4);
    EXPECT_THAT(palToHex(blob), testing::EndsWith("05000F00160002000000000022235253222304"
                                                  "0800040013000000"));
    CalResults loaded;
    ASSERT_OK(calResultsSetBlob(loaded, blob));
    EXPECT_EQ(loaded.groups, results.groups);
    EXPECT_EQ(loaded.outcome, 19u);

    // The first three have lengths that agree with the bytes present but not with the size their
    // type must have; the last ends inside the header.
    for (const char* bad : {"0100010000", "02000C00000000000000000000000000", "080002000000", "0300"}) {
        EXPECT_NE(calResultsSetBlob(loaded, *palFromHex(bad)), PAL_STATUS_SUCCESS) << bad;
        // A refused blob must leave the earlier results whole, so nothing may be stored from it
        // before it has passed.
        EXPECT_EQ(loaded.groups, results.groups);
    }
}

TEST(CalibrationResults, PackIntoOneWordAGroup) {
    CalResults results;
    calResultsSetValue(results, Cf1, 0x300);
    calResultsSetValue(results, Cf2, 0x500);
    results[CalGroup::CommDet]->gainTableIndex[0] = 0x21;
    results[CalGroup::CommDet]->status = 2;
    results[CalGroup::CommDet]->attempts = 1;
    // Results whose outcome has not been set cannot be packed; the same groups pack once it is 0.
    EXPECT_STATUS(79, calResultsPack(results));
    results.outcome = 0;
    // From the top digit down: flags 0, Cf1 3, Cf2 5, gain index 21, attempts 1, status 02. Cf1
    // and Cf2 keep just their high byte's digit, so 0x300 becomes 3.
    EXPECT_THAT(calResultsPack(results)->words, testing::ElementsAre(0x03521102));
    // The wake-on-event word comes last: state 4, values 23 and 22, attempts 2, status 0x16 = 22.
    EXPECT_EQ(calResultsPack(distinctResults({}))->words.back(), 0x42322216u);

    CalResults unpacked;
    // The call answers 17 and yet fills in the groups, which the checks below read. Cf1 and Cf2
    // come back as the bare digits 3 and 5, not as 0x300 and 0x500.
    EXPECT_STATUS(17, calResultsUnpack(unpacked, {.words = {0x23521502, 0x5000, 0x83020, 0x9000, 0x48004000, 0}}));
    EXPECT_EQ(unpacked[CalGroup::CommDet]->chosen, (CalValueSet{{3, 5}}));
    EXPECT_EQ(unpacked[CalGroup::CommDet]->gainTableIndex[1], 0x21);
    EXPECT_EQ(unpacked[CalGroup::CommDet]->commDetFlags, kCalInvertImage | kCalCf1HalfStep);
    EXPECT_EQ(unpacked[CalGroup::Adc]->defaults[AdcDelay], 0x83);
    EXPECT_EQ(unpacked[CalGroup::PgaGain]->chosen[PgaGainZ1], 9);
    EXPECT_EQ(unpacked[CalGroup::Woe]->chosen[WoeGain], 0x80);
}

TEST(CalibrationResults, TheCompactFormHoldsTheValuesInUse) {
    const Bytes compact = calResultsExportCompact(distinctResults({}));
    // Each group starts with a tag whose low digit counts the bytes after it: 62 stands before 20
    // 21, and 82 before 22 23. The count of 16 in the first group shows as 0. The Adc byte is 4F
    // because that group is on its defaults.
    EXPECT_EQ(palToHex(compact), "101000110012131415161718191A1B1C1D211E414F622021822223");
    CalResults imported;
    ASSERT_OK(calResultsImportCompact(imported, compact));
    EXPECT_EQ(calResultsExportCompact(imported), compact);
    // A tag for no known group, a group cut short, and a group with one byte too many.
    for (const char* bad : {"A100", "6220", "220102"}) {
        EXPECT_STATUS(17, calResultsImportCompact(imported, *palFromHex(bad))) << bad;
    }
}

TEST(CalibrationResults, BecomeEachFamilysRegisterWrites) {
    const Bytes sorvix = *calResultsGetRegisterScript(distinctResults(ScsChipFamily::SorvixTulmar));
    // The third record writes 0x12, value 2, to the register 0x30042104 with a width of four
    // bytes; the fourth writes 0x13 to the register after it.
    EXPECT_EQ(sorvix.size(), 192u + 13 + 18 + 26);
    EXPECT_THAT(palToHex(sorvix), testing::StartsWith("05000E000C20FD00FFFF0000000010000000"
                                                      "05000E001020FD00FFFF0000000011000000"
                                                      "03000900042104301200000004"
                                                      "03000900442104301300000004"));
    // Numbers are shifted to their field before they are written: 0x10 goes to 0x30000348 as
    // 0x1000, and the gain 0x20 to 0x30000320 as 0x80, beside the mask of the bits to keep. The
    // delay written to 0x3000071C is the default, 0x4F.
    EXPECT_EQ(palToHex(*calResultsGetRegisterScript(distinctResults(ScsChipFamily::Pelmo))),
              "2100100048030030FFF0FFFF0000000000100000"
              "210010004C030030FFF0FFFF0000000000110000"
              "21001000200300307F00FCFF00000000002C0500"
              "200008002403003014000000"
              "200008001C0700304F000000"
              "2100100020030030C3FFFFFF0000000080000000");
    // Results that belong to no family have no registers to go to.
    EXPECT_STATUS(17, calResultsGetRegisterScript({}));
}

TEST(WakeOnEventParameters, FollowTheModuleAndItsFalseWakes) {
    // The detectors share a threshold of 6 and a gain of 0x80, so the differences between the
    // cases come from the type, the module, the offset and the kind of run.
    const auto detector = [](uint32_t type, uint32_t flexId, uint32_t offset) {
        return WoeDetector{type, flexId, false, 6, 0x80, offset, {3, 2, 0xA0, 1}};
    };
    // Type 1 adds the offset to the threshold: 6 + 9 = 0x0F. Type 2 first lowers the threshold
    // from 6 to 4, which uses up 2 of the offset, and then raises the gain by the rest: an offset
    // of 5 gives 0x80 + 3 = 0x83. An offset of 6 goes past that limit, so the gain returns to 0x80
    // and the block is marked as clamped.
    const struct {
        WoeDetector detector;
        bool calibrationRun;
        uint32_t trim, threshold;
        bool clamped;
    } cases[] = {
        {detector(1, 14, 0), true, 0x80FA20, 0x0F003F},         {detector(1, 13, 0), false, 0x80FA20, 0x0A0006},
        {detector(1, 14, 9), false, 0x80FA20, 0x0E000F},        {detector(2, 19, 9), true, 0x80FF20, 0x11F04FF},
        {detector(2, 58, 2), false, 0x808020, 0x10F04FF},       {detector(2, 58, 5), false, 0x808320, 0x10F04FF},
        {detector(2, 58, 6), false, 0x808020, 0x10F04FF, true},
    };
    for (const auto& c : cases) {
        const WoeParamBlock block = *scsSorvixBuildWoeParams(c.detector, c.calibrationRun);
        EXPECT_EQ(loadU32(block.bytes, 0), c.calibrationRun ? 640u : 16u);
        EXPECT_EQ(loadU32(block.bytes, 36), c.trim);
        EXPECT_EQ(loadU32(block.bytes, 40), c.threshold);
        EXPECT_EQ(block.clamped, c.clamped);
    }
    // Type 1 does not serve this module, and type 0 is no detector at all; the two are told apart
    // by their status.
    EXPECT_STATUS(54, scsSorvixBuildWoeParams(detector(1, 58, 0), false));
    EXPECT_STATUS(17, scsSorvixBuildWoeParams(detector(0, 14, 0), false));

    // The setting replaces one timing word of the block, the 07000000 at byte 24.
    ASSERT_OK(palRegWriteDword(kSensorKey, "woeTS2", 7));
    EXPECT_EQ(palToHex(scsSorvixBuildWoeParams(detector(2, 72, 0), false)->bytes),
              "10000000FE030000F801FF1F00000000981EF10043783C020700000043783C02981EF100"
              "20808000FF060F01000000000000000038030000");
}

}  // namespace
}  // namespace ksr::test
