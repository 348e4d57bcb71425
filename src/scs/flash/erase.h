// Erasing more of a sensor's flash than a block. Any thread. What open areas have cached is left as it is.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Firmware 4.40 and 4.60 keep the first block, which holds the sensor's keys; any other loses them with the rest.
// KSR_STATUS_NO_FLASH.
PalStatus scsSensorEraseFlash(ScsSensor& sensor);

// Blanks the partition area and nothing else, so that a whole table can be written to it.
PalStatus xksnPartitionAreaErase(ScsSensor& sensor);

}  // namespace ksr
