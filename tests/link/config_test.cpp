#include "client/sensor.h"
#include "pal/settings.h"
#include "pal/text.h"
#include "scs/config/patches.h"
#include "scs/config/sensor_config.h"
#include "scs/flash/partition.h"
#include "scs/led/led.h"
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

// A stored header that the sensor refuses twice is stale: its record is erased before the patch goes again without it,
// so that a sensor lost at that last send does not find the stale header next time. The sensor's answer to that send
// is then stored before anything else is sent.
TEST(Patches, AHeaderRefusedTwiceIsErasedBeforeThePatchGoesWithoutIt) {
    for (const char* profile : {"sorvix-440", "sorvix-460"}) {
        SCOPED_TRACE(profile);
        OwnedSensorRig rig(profile);
        ScsSensor& sensor = *ksrSafeGetSensor(rig.sensor)->scs;
        ASSERT_OK(scsSensorLoadSecurePatch(sensor, 200));
        ASSERT_OK(scsSensorLoadBasePatch(sensor));
        rig.device->clearLog();
        rig.device->inject({.kind = sim::FaultKind::ErrorStatus,
                            .command = sim::Command::Patch,
                            .status = sim::Status::BadPatch,
                            .times = 2});
        ASSERT_OK(scsSensorLoadSecurePatch(sensor, 200));
        ASSERT_OK(scsSensorLoadBasePatch(sensor));

        // Where the loads' patches went, and the flash exchanges between them.
        std::vector<size_t> patches;
        std::vector<size_t> exchanges;
        const std::vector<sim::LoggedCommand> log = rig.device->log();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].command == sim::Command::Patch) patches.push_back(i);
            if (log[i].command == sim::Command::SpiTransfer) exchanges.push_back(i);
        }
        ASSERT_GE(patches.size(), 4u) << "refused, refused, without the header, the base patch";
        const auto between = [&](size_t from, size_t to) {
            return std::ranges::count_if(exchanges, [&](size_t i) { return from < i && i < to; });
        };
        EXPECT_EQ(between(patches[0], patches[1]), 0) << "nothing is written after the first refusal";
        EXPECT_GT(between(patches[1], patches[2]), 0) << "the stale record was not erased before the plain patch";
        EXPECT_GT(between(patches[2], patches[3]), 0) << "the answer was not stored before the next load";
        EXPECT_TRUE(*xksnSlotRecordFind(sensor, {kSecureOperationPatch, 11}, 200));
    }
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

TEST(LedSettings, AreClampedAsTheyAreLoaded) {
    const std::string key = R"(SOFTWARE\Kestrune\LED\events\event1\pattern)";
    ASSERT_OK(palRegWriteDword(key, "duration", 300));
    ASSERT_OK(palRegWriteDword(key, "blinkRate", 10));
    ASSERT_OK(palRegWriteDword(key, "dutyCycle", 101));
    const LedPatterns patterns = scsLedLoadConfig().patterns;
    EXPECT_EQ(std::tuple(patterns[1].duration, patterns[1].blinkRate, patterns[1].dutyCycle),
              std::tuple(255u, 32u, 50u));
}

// A sensor's patterns are saved under the keys that loading reads, but for the indicator's, which goes to "others".
// Expected: the swipe-rejected pattern as set, and the indicator's of default set 1 (1000 ms, 50 %, 5 s, no ramp, 0 and
// 82 %) with its brightness changed.
TEST(LedSettings, SavingPutsTheIndicatorPatternUnderOthers) {
    SensorRig rig;
    rig.plugAndOpen();
    KsrLedPattern rejected{.size = KSR_LED_PATTERN_WITH_BRIGHTNESS,
                           .blinkRate = 600,
                           .dutyCycle = 25,
                           .duration = 8,
                           .rampSteps = 4,
                           .lowBrightness = 10,
                           .highBrightness = 90};
    ASSERT_OK(::ksrSensorLEDConfig(rig.sensor, KSR_LED_SWIPE_REJECTED, &rejected));
    ASSERT_OK(::ksrSensorLEDSetIndicatorBrightness(rig.sensor, 12));
    ASSERT_OK(scsLedSavePatterns(*ksrSafeGetSensor(rig.sensor)->scs));

    const auto saved = [](std::string_view event) {
        const std::string key = std::string(R"(SOFTWARE\Kestrune\LED\events\)") + std::string(event) + R"(\pattern)";
        constexpr uint32_t kAbsent = 0xDEAD;
        return std::array{palRegReadDword(key, "blinkRate", kAbsent),
                          palRegReadDword(key, "dutyCycle", kAbsent),
                          palRegReadDword(key, "duration", kAbsent),
                          palRegReadDword(key, "rampSteps", kAbsent),
                          palRegReadDword(key + R"(\LED0)", "lowBrightness", kAbsent),
                          palRegReadDword(key + R"(\LED0)", "highBrightness", kAbsent)};
    };
    using Saved = std::array<uint32_t, 6>;
    EXPECT_EQ(saved("event4"), (Saved{600, 25, 8, 4, 10, 90}));
    EXPECT_EQ(saved("others"), (Saved{1000, 50, 5, 0, 0, 12}));
    EXPECT_EQ(saved("event6"), (Saved{0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD}));
    EXPECT_EQ(saved("event0"), (Saved{1000, 50, 180, 0, 0, 82}));
}

TEST(LedSettings, TheIndexChoosesOneOfFourSetsAndAnyOtherChoosesTheSecond) {
    const struct {
        uint32_t index;
        bool activeHigh;
        uint32_t readyDuration, readyHigh;
    } cases[] = {{0, true, 10, 100}, {3, false, 180, 100}, {4, false, 180, 82}, {11, false, 180, 82}};
    for (const auto& c : cases) {
        ASSERT_OK(palRegWriteDword(R"(SOFTWARE\Kestrune\LED)", "configIndex", c.index));
        const ScsLedConfig set = scsLedGetDefaultSet();
        EXPECT_EQ(std::tuple(set.activeHigh, set.patterns[0].duration, set.patterns[0].highBrightness),
                  std::tuple(c.activeHigh, c.readyDuration, c.readyHigh))
            << c.index;
    }

    ASSERT_OK(palRegWriteDword(R"(SOFTWARE\Kestrune\LED\events\event0\pattern)", "duration", 2));
    ASSERT_OK(palRegWriteDword(R"(SOFTWARE\Kestrune\LED\events\event0\pattern)", "blinkRate", 5000));
    EXPECT_EQ(scsLedLoadConfig().patterns[0].blinkRate, 2000u) << "no longer than the pattern";
}

// The words come in pairs of {bits to set, bits to keep}; the last ten are the two blinking phases and the dimming.
TEST(LedPrograms, ThePlainCommandDrivesThePinOfItsPort) {
    constexpr uint32_t kAll = 0xFFFFFFFF, kPins = 0xFFFFFFF8, kTulmar = 0xFFFFFF80;
    const std::array<uint32_t, 18> setUp{0,     kAll, 7,    kPins, 0,    kAll, 0,    kAll, 7,
                                         kPins, 0,    kAll, 0,     kAll, 0,    kAll, 0,    kAll};
    const auto phases = [&](const ScsLedParams& params) {
        EXPECT_TRUE(std::equal(setUp.begin() + 4, setUp.end(), params.words.begin() + 4));
        return std::vector<uint32_t>(params.words.begin() + 18, params.words.end());
    };
    const LedEventPattern pattern{.blinkRate = 1000, .dutyCycle = 25, .duration = 3, .highBrightness = 60};

    LedEventPattern second = pattern;
    second.ledPortIndex = 1;
    const ScsLedParams lowActive = scsLedBuildLedParams(second, ScsChipFamily::Sorvix, false);
    EXPECT_EQ(phases(lowActive), (std::vector<uint32_t>{7, kPins, 5, kPins, 7, kPins, 5, kPins, 0xE0E0E0E0, 0}));
    EXPECT_EQ(std::tuple(lowActive.onTime, lowActive.offTime, lowActive.duration), std::tuple(250, 750, 3));

    LedEventPattern third = pattern;
    third.ledPortIndex = 2;
    third.highBrightness = 20;
    EXPECT_EQ(phases(scsLedBuildLedParams(third, ScsChipFamily::Sorvix, true)),
              (std::vector<uint32_t>{0, kPins, 4, kPins, 0, kPins, 4, kPins, 0x80000000, 0}));

    const ScsLedParams tulmar = scsLedBuildLedParams(pattern, ScsChipFamily::SorvixTulmar, false);
    EXPECT_EQ(std::tuple(tulmar.words[2], tulmar.words[8]), std::tuple(0u, 0u));
    EXPECT_EQ(std::vector<uint32_t>(tulmar.words.begin() + 18, tulmar.words.end()),
              (std::vector<uint32_t>{31, kTulmar, 0, 0, 0, kTulmar, 0, 0, 0, 0}));

    const ScsLedParams off = scsLedBuildLedParams(std::nullopt, ScsChipFamily::Sorvix, false);
    EXPECT_EQ(std::vector<uint32_t>(off.words.begin() + 18, off.words.begin() + 26),
              (std::vector<uint32_t>{7, kPins, 7, kPins, 7, kPins, 7, kPins}));
    EXPECT_EQ(std::tuple(off.onTime, off.offTime, off.duration), std::tuple(0, 0, 0));

    LedEventPattern fourth = pattern;
    fourth.ledPortIndex = 3;
    const ScsLedParams none = scsLedBuildLedParams(fourth, ScsChipFamily::Sorvix, false);
    EXPECT_EQ(phases(none), std::vector<uint32_t>(10, 0)) << "there is no fourth LED";
    EXPECT_EQ(none.onTime, 0);
}

TEST(LedPrograms, APelmoRampsWithinSixPhasesOnPortsThatMayBeRotated) {
    const auto show = [](const ScsLedEx2Params& params, size_t port) {
        std::vector<std::array<int, 7>> shown;
        for (const ScsLedEx2Params::Entry& e : params.entries) {
            shown.push_back({e.kind, e.time, e.level, e.step, e.stepTime, e.slots[port].first, e.slots[port].second});
        }
        return shown;
    };
    const LedEventPattern ramp{
        .blinkRate = 1000, .dutyCycle = 50, .duration = 2, .rampSteps = 4, .highBrightness = 100};
    const ScsLedEx2Params rotated = scsLedBuildLedEx2Params(ramp, true);
    EXPECT_EQ(rotated.totalTime, 2000u);
    EXPECT_EQ(show(rotated, 1), (std::vector<std::array<int, 7>>{{1, 500, 0, 0, 32, 0, 0},
                                                                 {1, 166, 1, 4, 20, 1, 255},
                                                                 {1, 168, 255, 0, 32, 255, 255},
                                                                 {1, 166, 255, 252, 20, 255, 255},
                                                                 {2, 500, 0, 0, 32, 0, 0},
                                                                 {2, 500, 255, 0, 32, 255, 255}}));
    EXPECT_EQ(show(rotated, 0)[2][5], 0) << "port 0 is wired as port 1";

    LedEventPattern steady = ramp;
    steady.dutyCycle = 100;
    steady.ledPortIndex = 3;
    const ScsLedEx2Params plain = scsLedBuildLedEx2Params(steady, true);
    EXPECT_EQ(show(plain, 0), (std::vector<std::array<int, 7>>{{1, 2000, 255, 0, 32, 255, 255},
                                                               {1, 0, 0, 0, 32, 0, 0},
                                                               {2, 0, 0, 0, 32, 0, 0},
                                                               {2, 2000, 255, 0, 32, 255, 255},
                                                               {0, 0, 0, 0, 0, 0, 0},
                                                               {0, 0, 0, 0, 0, 0, 0}}))
        << "steady, without a ramp, and on port 0";
    EXPECT_EQ(scsLedBuildLedEx2Params(std::nullopt, false).totalTime, 1u);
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
