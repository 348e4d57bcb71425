// Erasing more of a sensor's flash than a block. Any thread. The partition table in memory is left as it is.
#pragma once

#include "scs/commands/task.h"
#include "scs/sensor.h"

namespace ksr {

// Firmware 4.40 and 4.60 keep the first block, which holds the sensor's keys; any other loses them with the rest.
// KSR_STATUS_NO_FLASH; PAL_STATUS_NULL_ARGUMENT while the device has not told its version.
PalStatus scsSensorEraseFlash(ScsSensor& sensor);
ScsTask<PalStatus> scsTaskEraseFlash(ScsTaskLink& link);

// Blanks the partition area and nothing else, so that a whole table can be written to it.
PalStatus xksnPartitionAreaErase(ScsSensor& sensor);
ScsTask<PalStatus> xksnTaskPartitionAreaErase(ScsTaskLink& link);
// In security mode 5: has the firmware erase all of the first block that is not its own.
PalStatus scsSensorRewritePmSector(ScsSensor& sensor);
ScsTask<PalStatus> scsTaskRewritePmSector(ScsTaskLink& link);

// Blanks the open partition area with `erase`, and writes the table that is in memory into it. Until that has read back
// right (else FSS_STATUS_VERIFY_FAILED) a copy waits in the settings, for the next initialisation to finish the work.
using XksnAreaErase = ScsTask<PalStatus> (*)(ScsTaskLink&);
PalStatus xksnPartitionAreaRewrite(ScsSensor& sensor, XksnAreaErase erase);
ScsTask<PalStatus> xksnTaskPartitionAreaRewrite(ScsTaskLink& link, XksnAreaErase erase);

}  // namespace ksr
