#include "scs/led/led_config.h"

namespace ksr {
namespace {

constexpr DwordSetting kEnableLedFeature{kLedKey, "enableLEDFeature", 1};
constexpr DwordSetting kNormalPort{kLedKey, R"(OverrideCtrlPortIndex\LED_NORMAL)", 0};
constexpr DwordSetting kAttentionPort{kLedKey, R"(OverrideCtrlPortIndex\LED_ATTENTION)", 2};

// clang-format off
constexpr ScsLedConfig kDefaultSets[] = {
    // period, duty, seconds, ramp, low, high
    {.activeHigh = true,
     .patterns = {{{1000, 50, 10, 0, 0, 100},  {500, 50, 3, 0, 0, 100}, {500, 50, 3, 0, 0, 100}, {32, 100, 3, 0, 0, 100},
                   {32, 100, 3, 0, 0, 100},    {1000, 50, 5, 0, 0, 100}, {1000, 50, 5, 0, 0, 100}}}},
    {.patterns = {{{1000, 50, 180, 0, 0, 82},  {500, 50, 2, 0, 0, 100}, {500, 50, 3, 0, 0, 100}, {32, 100, 2, 0, 0, 100},
                   {32, 100, 3, 0, 0, 100},    {1000, 50, 5, 0, 0, 100}, {1000, 50, 5, 0, 0, 82}}}},
    {.patterns = {{{2048, 75, 30, 1, 0, 100},  {512, 75, 5, 1, 0, 100}, {512, 75, 5, 1, 0, 100}, {32, 100, 5, 1, 0, 100},
                   {32, 100, 5, 1, 0, 100},    {1024, 75, 5, 1, 0, 100}, {1000, 50, 5, 0, 0, 100}}}},
    {.patterns = {{{32, 100, 180, 0, 0, 100},  {0, 0, 0, 0, 0, 100},    {333, 50, 1, 0, 0, 40},  {0, 0, 0, 0, 0, 100},
                   {333, 50, 1, 0, 0, 40},     {0, 0, 0, 0, 0, 100},    {333, 50, 1, 0, 0, 40}}}},
};
// clang-format on

constexpr std::array<uint32_t, 7> kDefaultPorts{0, 0, 2, 0, 2, 0, 0};  // rejections show on the attention LED

std::string patternKey(std::string_view event) {
    return std::string(kLedKey) + R"(\events\)" + std::string(event) + R"(\pattern)";
}

std::string patternKey(size_t slot) { return patternKey("event" + std::to_string(slot)); }

std::string brightnessKey(size_t slot) { return patternKey(slot) + R"(\LED0)"; }

// Saving keeps the indicator's pattern apart, under "others"; loading reads every slot from its own event's key.
std::string savedPatternKey(size_t slot) { return slot == kIndicatorSlot ? patternKey("others") : patternKey(slot); }

void loadOverrides(size_t slot, LedEventPattern& pattern) {
    const std::string key = patternKey(slot);
    pattern.duration = std::min(palRegReadDword(key, "duration", pattern.duration), kLongestDuration);
    takeUpTo(kFullPercent, pattern.dutyCycle, palRegReadDword(key, "dutyCycle", pattern.dutyCycle));
    pattern.blinkRate = clampBlinkRate(palRegReadDword(key, "blinkRate", pattern.blinkRate), pattern.durationMs());
    pattern.rampSteps = std::min(palRegReadDword(key, "rampSteps", pattern.rampSteps), kMostRampSteps);
    pattern.ledPortIndex = kDefaultPorts[slot];
    takeUpTo(kLastLedPort, pattern.ledPortIndex, palRegReadDword(key, "ledPortIndex", pattern.ledPortIndex));

    const std::string led = brightnessKey(slot);
    takeUpTo(kFullPercent, pattern.lowBrightness, palRegReadDword(led, "lowBrightness", pattern.lowBrightness));
    takeUpTo(kFullPercent, pattern.highBrightness, palRegReadDword(led, "highBrightness", pattern.highBrightness));
}

}  // namespace

bool scsLedIsFeatureEnabled() { return kEnableLedFeature.read() == 1; }

PalStatus scsLedSetFeatureEnabled(bool enabled) { return kEnableLedFeature.write(enabled ? 1 : 0); }

ScsLedConfig scsLedGetDefaultSet() {
    const uint32_t index = kLedConfigIndex.read();
    return kDefaultSets[index < std::size(kDefaultSets) ? index : kLedConfigIndex.fallback];
}

ScsLedConfig scsLedLoadConfig() {
    ScsLedConfig config = scsLedGetDefaultSet();
    takeUpTo(kLastLedPort, config.normalPort, kNormalPort.read());
    takeUpTo(kLastLedPort, config.attentionPort, kAttentionPort.read());
    for (size_t slot = 0; slot < config.patterns.size(); ++slot) loadOverrides(slot, config.patterns[slot]);
    return config;
}

PalStatus scsLedStorePatterns(const LedPatterns& patterns) {
    for (size_t slot = 0; slot < patterns.size(); ++slot) {
        const LedEventPattern& pattern = patterns[slot];
        const std::string key = savedPatternKey(slot);
        const std::string led = key + R"(\LED0)";
        PAL_TRY(palRegWriteDword(key, "duration", pattern.duration));
        PAL_TRY(palRegWriteDword(key, "dutyCycle", pattern.dutyCycle));
        PAL_TRY(palRegWriteDword(key, "blinkRate", pattern.blinkRate));
        PAL_TRY(palRegWriteDword(key, "rampSteps", pattern.rampSteps));
        PAL_TRY(palRegWriteDword(led, "lowBrightness", pattern.lowBrightness));
        PAL_TRY(palRegWriteDword(led, "highBrightness", pattern.highBrightness));
    }
    return PAL_STATUS_SUCCESS;
}

uint32_t scsLedOverrideBrightness(uint32_t kind, uint32_t fallback) {
    const std::string key = brightnessKey(kIndicatorSlot) + R"(\highBrightness)";
    const uint32_t brightness = palRegReadDword(key, kind == KSR_LED_NORMAL ? "LED_NORMAL" : "LED_ATTENTION", fallback);
    return brightness <= kFullPercent ? brightness : fallback;
}

}  // namespace ksr
