// What the LED code keeps.
#pragma once

#include <array>
#include <cstdint>

#include "ksr/led.h"
#include "pal/clock.h"

namespace ksr {

struct LedEventPattern {
    uint32_t blinkRate = 0;       // the period, in ms
    uint32_t dutyCycle = 0;       // percent of it that is bright
    uint32_t duration = 0;        // s
    uint32_t rampSteps = 0;       // 0: hard edges
    uint32_t lowBrightness = 0;   // percent
    uint32_t highBrightness = 0;  // percent
    uint32_t ledPortIndex = 0;

    static constexpr uint32_t kMsPerSecond = 1000;
    uint32_t durationMs() const { return duration * kMsPerSecond; }
};

// One for each event but the idle one, in the order of their numbers.
using LedPatterns = std::array<LedEventPattern, 7>;
inline constexpr size_t kIndicatorSlot = 6;

// For the subsystem: what each sensor handle starts with.
struct ScsLedConfig {
    bool activeHigh = false;  // how a Sorvix board wires its LEDs
    uint32_t normalPort = 0;
    uint32_t attentionPort = 2;
    LedPatterns patterns{};
};

// An event (a KsrLedEvent, or 0 for none) and how it looks.
struct LedShow {
    uint32_t event = 0;
    LedEventPattern pattern;
};

// For each sensor handle. Pumping thread only.
struct ScsLedState {
    ScsLedConfig config;

    // What the application asked for last. A capture that waits for a finger watches these, and restarts to show it.
    uint32_t currentEvent = 0;
    bool active = false;        // "ready for swipe" is to be shown
    bool sequenceDone = false;  // the idle or indicator event is to be shown

    LedShow played;  // what was sent last; nothing once the LEDs are off
    Millis startTick = 0;

    // A capture shows the rest of a pattern that it cut short before it shows its own.
    bool replaying = false;
    uint32_t secondsLeft = 0;
};

}  // namespace ksr
