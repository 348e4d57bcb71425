// A sensor's LEDs. The sensor plays a pattern by itself; the host only remembers what it sent, and when.
//
// Any thread, unless it says otherwise. While "enableLEDFeature" is off, these succeed and do nothing.
#pragma once

#include "scs/commands/send.h"

namespace ksr {

// Sleeps for 100 to 150 ms, to let the LEDs follow.
PalStatus scsLedSetEvent(ScsSensor& sensor, uint32_t event);

// Both take the fields that the record's size admits. The idle and indicator events have no pattern to configure.
PalStatus scsLedEventConfig(ScsSensor& sensor, uint32_t event, const KsrLedPattern& pattern);
PalStatus scsLedEventGetConfig(ScsSensor& sensor, uint32_t event, KsrLedPattern& pattern);
PalStatus scsLedResetPatterns(ScsSensor& sensor);
PalStatus scsLedSavePatterns(ScsSensor& sensor);

PalStatus scsLedGetIndicatorStatus(ScsSensor& sensor, uint32_t& on);
PalStatus scsLedRestoreIndicatorPattern(ScsSensor& sensor);
PalStatus scsLedGetIndicatorOverride(ScsSensor& sensor, KsrLedOverride& record);
PalStatus scsLedSetIndicatorOverride(ScsSensor& sensor, const KsrLedOverride& record);
PalStatus scsLedGetIndicatorBrightness(ScsSensor& sensor, uint32_t& percent);
PalStatus scsLedSetIndicatorBrightness(ScsSensor& sensor, uint32_t percent);

// For the pumping thread, whatever the setting says:

// The sensor's own pattern for an event.
LedShow scsLedShowFor(const ScsLedState& state, uint32_t event);
// What is left of the pattern that was played last, to the nearest second.
uint32_t scsLedSecondsLeft(const ScsLedState& state);
// Sends the family's LED command without waiting, and notes it as played.
Result<ScsSequence> scsLedSendPattern(ScsSensor& sensor, const LedShow& show, ScsCommandCompletion completion);

}  // namespace ksr
