// A pattern in the terms of the firmware's three LED commands. Pure functions; no pattern switches the LEDs off.
#pragma once

#include <optional>

#include "scs/commands/builders.h"
#include "scs/led/led_state.h"

namespace ksr {

// For a Sorvix, which drives its LEDs through general-purpose pins.
ScsLedParams scsLedBuildLedParams(const std::optional<LedEventPattern>& pattern, ScsChipFamily family, bool activeHigh);
// For Tulmar firmware: four phases for each port.
ScsLedExParams scsLedBuildLedExParams(const std::optional<LedEventPattern>& pattern);
// For a Pelmo: six phases shared by three ports, which some boards wire one place further on.
ScsLedEx2Params scsLedBuildLedEx2Params(const std::optional<LedEventPattern>& pattern, bool rotatedPorts);

}  // namespace ksr
