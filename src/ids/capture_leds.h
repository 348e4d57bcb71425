// The LEDs during a capture. While GET_PRINT runs the sensor takes no LED command, so a capture sends what is due just
// before it, and starts again when something else falls due. Pumping thread only.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Whether the capture patch is to be the one that also drives the LEDs.
bool idsLedGetprintPatchEnabled();

// Shows the indicator, the rest of a pattern that was cut short, or "ready for swipe", in that order of precedence.
// A failure changes nothing for the capture.
void idsLedRestore(ScsSensor& sensor);
// For a sensor that is about to be suspended.
inline void idsLedDropRequests(ScsLedState& leds) { leds.active = leds.sequenceDone = false; }

// Whether the capture must start again for the LEDs' sake.
bool idsLedWantsRestart(const ScsLedState& leds);

// What each way in which a GET_PRINT ends does to the pattern that was playing.
void idsLedOnStopped(ScsLedState& leds, bool forLeds);
void idsLedOnRejected(ScsLedState& leds);
void idsLedOnAccepted(ScsLedState& leds);

}  // namespace ksr
