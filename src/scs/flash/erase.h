// Erasing more of a sensor's flash than a block. Any thread. The partition table in memory is left as it is.
#pragma once

#include "scs/sensor.h"

namespace ksr {

// Firmware 4.40 and 4.60 keep the first block, which holds the sensor's keys; any other loses them with the rest.
// KSR_STATUS_NO_FLASH; PAL_STATUS_NULL_ARGUMENT while the device has not told its version.
PalStatus scsSensorEraseFlash(ScsSensor& sensor);

// Blanks the partition area and nothing else, so that a whole table can be written to it.
PalStatus xksnPartitionAreaErase(ScsSensor& sensor);
// In security mode 5: has the firmware erase all of the first block that is not its own.
PalStatus scsSensorRewritePmSector(ScsSensor& sensor);

// Blanks the open partition area with `erase`, and writes the table that is in memory into it. Until that has read back
// right (else FSS_STATUS_VERIFY_FAILED) a copy waits in the settings, for the next initialisation to finish the work.
PalStatus xksnPartitionAreaRewrite(ScsSensor& sensor, PalStatus (*erase)(ScsSensor&));

}  // namespace ksr
