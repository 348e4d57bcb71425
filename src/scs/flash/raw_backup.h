// A copy of the partition area in the sensor's settings key. It stands in for the flash while the flash cannot be
// written, and initialisation writes it back. Any thread; PAL_STATUS_NULL_ARGUMENT for a sensor without an identity.
#pragma once

#include "scs/commands/task.h"
#include "scs/sensor.h"

namespace ksr {

enum class ScsBackupTarget { Registry = 0, Flash = 1, Both = 2 };

// Copies the open partition area as far as it is used; into the flash only where that is erased.
// KSR_STATUS_AREA_NOT_OPEN; FSS_STATUS_VERIFY_FAILED when the flash reads back different.
PalStatus scsSensorBackupFlashRaw(ScsSensor& sensor, ScsBackupTarget target);
ScsTask<PalStatus> scsTaskBackupFlashRaw(ScsTaskLink& link, ScsBackupTarget target);

// Opens the partition area, and leaves it open unless this fails. True when its table is the copy from the settings,
// in memory only; false when there is no copy, and it is the flash's. KSR_STATUS_PARTITION_CORRUPT for a copy that is
// no table of this firmware's, PAL_STATUS_INVALID_PARAMETER for one that is too long.
Result<bool> scsSensorRestoreFlashRaw(ScsSensor& sensor);
ScsTask<Result<bool>> scsTaskRestoreFlashRaw(ScsTaskLink& link);

// Deletes the copy, and then the mark.
PalStatus scsSensorDeleteFlashRawBackup(ScsSensor& sensor);
ScsTask<PalStatus> scsTaskDeleteFlashRawBackup(ScsTaskLink& link);

// The mark says that the copy is a new owner's, and that the flash still holds what was there before. Any thread.
PalStatus scsDeviceMarkAfterTakeOwner(const SensorDevice& device);
Result<bool> scsDeviceIsAfterTakeOwner(const SensorDevice& device);

}  // namespace ksr
