// The LED patterns that the library starts with: a built-in set, and the settings that override it. Any thread.
#pragma once

#include "pal/settings.h"
#include "scs/led/led_state.h"

namespace ksr {

inline constexpr std::string_view kLedKey = R"(SOFTWARE\Kestrune\LED)";
inline constexpr DwordSetting kLedConfigIndex{kLedKey, "configIndex", 1};
inline constexpr DwordSetting kUseLedGetprintPatch{kLedKey, "useLEDGetprintPatch", 1};

inline constexpr uint32_t kFullPercent = 100;
inline constexpr uint32_t kShortestBlink = 32;     // ms
inline constexpr uint32_t kLongestDuration = 255;  // s
inline constexpr uint32_t kMostRampSteps = 32;
inline constexpr uint32_t kLastLedPort = 3;

// A percentage or a port that is out of range is ignored, not clamped.
inline void takeUpTo(uint32_t limit, uint32_t& field, uint32_t value) {
    if (value <= limit) field = value;
}

inline uint32_t clampBlinkRate(uint32_t rate, uint32_t longest) {
    return std::max(kShortestBlink, std::min(rate, longest));
}

bool scsLedIsFeatureEnabled();
PalStatus scsLedSetFeatureEnabled(bool enabled);

// The set that "configIndex" chooses. It assigns no ports.
ScsLedConfig scsLedGetDefaultSet();
ScsLedConfig scsLedLoadConfig();
PalStatus scsLedStorePatterns(const LedPatterns& patterns);

// The brightness that the settings give an indicator override of that KsrLedIndicatorKind.
uint32_t scsLedOverrideBrightness(uint32_t kind, uint32_t fallback);

}  // namespace ksr
