// A sensor's database as one image: the partition area, if the sensor has a secure channel, and then the database area,
// both as the flash holds them. Any thread; each function leaves the areas open or closed as it found them.
#pragma once

#include "scs/flash/areas.h"

namespace ksr {

// With a secure channel both need the partition area open: KSR_STATUS_AREA_NOT_OPEN.
Result<uint32_t> xksnAreasBackupSize(ScsSensor& sensor);
// PAL_STATUS_INVALID_PARAMETER unless `length` is that size.
Result<Bytes> xksnAreasBackup(ScsSensor& sensor, uint32_t length);

// Whether a restore would take the image. PAL_STATUS_INVALID_PARAMETER for one of the wrong length;
// KSR_STATUS_FOREIGN_BACKUP when its partition area is not this sensor's.
PalStatus xksnAreasCheckImage(ScsSensor& sensor, ByteView image);

// Takes the database area alone too. Only what differs is written, and nothing before the whole image was checked;
// what was written before a failure stays. With `verify`, FSS_STATUS_VERIFY_FAILED when a block reads back different.
PalStatus xksnAreasRestore(ScsSensor& sensor, ByteView image, bool verify);

// What an image is taken apart into.
struct XksnBackupParts {
    std::optional<XksnPartitionTable> table;  // only if it is to replace the sensor's
    XksnAreaRecord area;
    ByteView database;  // into the image
};

// The check of an image that begins with a partition area, for a sensor with that table and chip. Touches no device.
Result<XksnBackupParts> xksnBackupParse(ByteView image, const XksnPartitionTable& present, const XksnFlashPart& part);

}  // namespace ksr
