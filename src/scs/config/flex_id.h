// Finding out which sensing module a chip is mounted on.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Gives the device its FlexId: the one chosen at start-up or in its settings, else the one that the module's coding
// pads show. 0 when they show none. Any thread.
PalStatus scsSensorDetermineFlexId(ScsSensor& sensor);

// The FlexId in one raw line of the coding pads, or 0.
uint32_t scsSorvixFlexIdDecode(ByteView line);
uint32_t scsPelmoFlexIdDecode(ByteView line);

}  // namespace ksr
