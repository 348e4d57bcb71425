#include "ksr/client/sensor.h"
#include "pal/text.h"
#include "scs/config/patches.h"
#include "scs/config/sensor_config.h"
#include "scs/flash/partition.h"
#include "scs/led/led_config.h"
#include "scs/led/led_programs.h"
#include "tests/support/owned_sensor.h"

namespace ksr::test {
namespace {

const ScsDeviceTraits kSorvix430{.version = {.major = 4, .minor = 30, .romFlag = 1, .word32 = 7}, .flexId = 14};

TEST(ConfigSelection, TheMostExactCandidateWinsAndTheEarlierOfEquals) {
    // The line size names the row.
    const ConfigSetEntry rows[] = {
        {{.firmware = {4, 21}, .flexId = 14, .lineSize = 1, .bitDepth = 8}},
        {{.firmware = {4}, .flexId = 14, .soClock = 18, .lineSize = 2, .bitDepth = 8}},
        {{.firmware = {4}, .flexId = 14, .soClock = 18, .lineSize = 3, .bitDepth = 8}},
        {{.flexId = 14, .lineSize = 4, .modeMask = 3, .bitDepth = 4}},
        {{.firmware = {5}, .lineSize = 5}},
        {{.flexId = 0, .soClock = 1, .lineSize = 6}},
    };
    const auto chosen = [&](const ScsDeviceTraits& device, ScsConfigKeys keys) {
        const ConfigSetPtr set = scsSorvixConfigSelect(device, keys, rows);
        return set ? set->params.lineSize : 0;
    };
    ScsDeviceTraits secure = kSorvix430;
    secure.securityMode = ScsSecurityMode::Mode3;

    EXPECT_EQ(chosen(kSorvix430, {14, 18, 10, 8}), 2u);
    EXPECT_EQ(chosen(kSorvix430, {14, 24, 10, 8}), 1u) << "another minor is no bar";
    EXPECT_EQ(chosen(kSorvix430, {14, 18, 10, 4}), 4u) << "the depth outweighs the version";
    EXPECT_EQ(chosen(secure, {14, 18, 10, 8}), 4u);
    EXPECT_EQ(chosen(kSorvix430, {0, 18, 10, 8}), 6u);
    EXPECT_EQ(chosen(kSorvix430, {58, 18, 10, 8}), 0u);
}

TEST(ConfigSelection, OnlyAnEightBitSetIsPacked) {
    const SensorConfigSet packed = scsSorvixConfigSetBitDepth({{.lineSize = 272, .bitDepth = 8}}, 4);
    EXPECT_EQ(packed.params.lineSize, 144u);
    EXPECT_EQ(palToHex(packed.script), "05000E0000000FFFFFFF0000000040000000");
    EXPECT_EQ(scsSorvixConfigSetBitDepth(packed, 8).params.bitDepth, 4u);
    EXPECT_EQ(scsSorvixConfigSetBitDepth({{.lineSize = 272, .bitDepth = 8}}, 12).script, Bytes());
}

TEST(PatchSelection, PrefersTheShorterUnlessItIsLessExactAndRefusesToGuess) {
    const Bytes shorter(1), longer(2);
    const ScsPatchEntry generic{.version = 1, .typeMask = 0x80, .data = shorter};
    const ScsPatchEntry wider{.version = 2, .typeMask = 0xA0, .data = longer};
    const ScsPatchEntry forModule{.version = 3, .typeMask = 0x80, .flexId = 14, .data = longer};
    const ScsPatchEntry forWord{.version = 4, .typeMask = 0x80, .versionWord = 7, .data = shorter};
    const struct {
        std::vector<ScsPatchEntry> set;
        ScsPatchQuery query;
        int expected;
    } cases[] = {{{wider, generic}, {0x80}, 1},     {{generic, wider}, {0xA0}, 2},
                 {{wider}, {0x80, 0, 0x20}, 0},     {{generic, forModule}, {0x80}, 1},
                 {{forModule, generic}, {0x80}, 3}, {{forModule, forWord}, {0x80}, 0}};
    for (const auto& c : cases) {
        const ScsPatchEntry* const found = scsSorvixScriptFind(kSorvix430, c.set, c.query);
        EXPECT_EQ(found ? found->version : 0, c.expected) << &c - cases;
    }
}

TEST(Patches, AreSentOnlyWhenTheyChangeAndARefusalIsTriedAgain) {
    SensorRig rig;
    rig.plugAndOpen();
    ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
    rig.device->clearLog();
    const auto sent = [&] { return rig.device->count(sim::Command::Patch); };

    EXPECT_OK(scsSensorLoadBasePatch(sensor));
    EXPECT_EQ(sent(), 0u);
    rig.device->inject(
        {.kind = sim::FaultKind::ErrorStatus, .command = sim::Command::Patch, .status = sim::Status::BadPatch});
    EXPECT_OK(scsSensorLoadCapturePatch(sensor, {.leds = true}));
    EXPECT_OK(scsSensorLoadCapturePatch(sensor));
    EXPECT_EQ(sent(), 2u);
    EXPECT_OK(scsSensorRestoreBasePatch(sensor));
    EXPECT_OK(scsSensorRestoreBasePatch(sensor));
    EXPECT_EQ(sent(), 3u);
}

// Or every load would add another, until the table is full.
TEST(Patches, OneThatIsLoadedUnderAKeyGetsASlotRecordThatTheKeyFinds) {
    OwnedSensorRig rig("sorvix-440");
    ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
    const XksnSlotKey secureOperation{kSecureOperationPatch, 11};
    ASSERT_OK(scsSensorLoadSecurePatch(sensor, 200));
    EXPECT_TRUE(*xksnSlotRecordFind(sensor, secureOperation, 200));
}

TEST(RegisterBlocks, MustHoldWhatTheyClaim) {
    const auto pelmo = [](uint32_t address, uint32_t count) {
        return scsDeviceRegisterBlockView(ScsChipFamily::Pelmo, ByteWriter().u32(address).u32(count).fill(8).take())
            .status();
    };
    EXPECT_EQ(pelmo(0x30000288, 2), 0u);
    EXPECT_EQ(pelmo(0x30000288, 0x40000002), 17u);
    EXPECT_EQ(pelmo(0x30000284, 2), 17u);
    EXPECT_STATUS(17, scsDeviceRegisterBlockView(ScsChipFamily::Sorvix, Bytes(1407)));
}

TEST(LedSettings, AreClampedAndEverySlotIsLoadedFromWhereItWasSaved) {
    const std::string key = R"(SOFTWARE\Kestrune\LED\events\event1\pattern)";
    ASSERT_OK(palRegWriteDword(key, "duration", 300));
    ASSERT_OK(palRegWriteDword(key, "blinkRate", 10));
    ASSERT_OK(palRegWriteDword(key, "dutyCycle", 101));
    LedPatterns patterns = scsLedLoadConfig().patterns;
    EXPECT_EQ(std::tuple(patterns[1].duration, patterns[1].blinkRate, patterns[1].dutyCycle),
              std::tuple(255u, 32u, 50u));

    patterns[kIndicatorSlot].highBrightness = 12;
    ASSERT_OK(scsLedStorePatterns(patterns));
    EXPECT_EQ(scsLedLoadConfig().patterns[kIndicatorSlot].highBrightness, 12u);
}

TEST(LedPrograms, ARampTakesAThirdOfTheOnTimeEachWay) {
    const ScsLedExParams params = scsLedBuildLedExParams(LedEventPattern{1000, 50, 3, 4, 0, 100, 1});
    const auto phase = [&](size_t index) {
        const ScsLedExParams::Entry& entry = params.entries[4 + index];
        return std::array<int, 4>{entry.level, entry.step, entry.stepTime, entry.time};
    };
    EXPECT_EQ(phase(0), (std::array{0, 0, 0, 500}));
    EXPECT_EQ(phase(1), (std::array{0, 4, 20, 166}));
    EXPECT_EQ(phase(2), (std::array{255, 0, 0, 168}));
    EXPECT_EQ(phase(3), (std::array{255, 252, 20, 166}));
}

}  // namespace
}  // namespace ksr::test
