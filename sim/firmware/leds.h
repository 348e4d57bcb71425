// What the three LED commands make the LEDs do.
#pragma once

#include "sim/firmware/protocol.h"

namespace ksr::sim {

// The pattern that was asked for last. It is not counted down. All zero when the LEDs are off.
struct LedState {
    bool lit = false;
    unsigned port = 0;
    uint32_t periodMs = 0;  // of one blink
    uint32_t durationMs = 0;

    bool operator==(const LedState&) const = default;
};

// Each takes a whole request of the right length.
LedState ledStateOfLed(ByteView request);
LedState ledStateOfLedEx(ByteView request);
LedState ledStateOfLedEx2(ByteView request);

}  // namespace ksr::sim
