// The LEDs during a capture. While GET_PRINT runs the sensor takes no LED command, so a capture sends what is due just
// before it, and starts again when something else falls due. Pumping thread only.
#pragma once

#include "scs/led/led_state.h"
#include "scs/sensor.h"

namespace ksr {

// Whether the capture patch is to be the one that also drives the LEDs.
bool idsLedGetprintPatchEnabled();

// What to show before GET_PRINT: the indicator, the rest of a pattern that was cut short, or "ready for swipe", in that
// order of precedence. Nothing when none of them is due.
std::optional<LedShow> idsLedChooseShow(ScsLedState& leds);
// The sensor has answered that pattern's command, or failed to; either way the capture goes on.
void idsLedOnShown(ScsLedState& leds, PalStatus status);
// For a sensor that is about to be suspended.
inline void idsLedDropRequests(ScsLedState& leds) { leds.active = leds.sequenceDone = false; }

// Whether the capture must start again for the LEDs' sake.
bool idsLedWantsRestart(const ScsLedState& leds);

// What each way in which a GET_PRINT ends does to the pattern that was playing.
void idsLedOnStopped(ScsLedState& leds, bool forLeds);
void idsLedOnRejected(ScsLedState& leds);
void idsLedOnAccepted(ScsLedState& leds);

}  // namespace ksr
