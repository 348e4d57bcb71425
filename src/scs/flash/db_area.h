// The database area of a sensor's flash, behind a copy in memory. Offsets count from the start of the area.
//
// Any thread, for the functions that take only the sensor. Those that read or change the area answer
// PAL_STATUS_NULL_ARGUMENT while it is not open, and PAL_STATUS_INVALID_PARAMETER for a range that leaves it.
#pragma once

#include "scs/flash/areas.h"

namespace ksr {

// Whether a page is the first of an erase block of a database volume, as the database layer that knows the format
// tells. It is set once, before any database is opened; until then no volume is recognised. Any thread.
using XksnVolumeProbe = bool (*)(ByteView firstPage);
void xksnDbAreaRecogniseVolumes(XksnVolumeProbe probe);

// Where the area lies, open or not. With a secure channel the partition area must be open, and tells.
// KSR_STATUS_PARTITION_CORRUPT when there is no such place.
Result<XksnAreaRecord> xksnDbAreaLocate(ScsSensor& sensor);

// The first open, for xksnAreaOpen.
Result<XksnAreaRecord> xksnDbAreaOpen(ScsSensor& sensor, SensorDevice& device);

PalStatus xksnDbAreaRead(ScsSensor& sensor, uint32_t offset, ByteSpan data);
// Changes the copy alone. What programming cannot bring about, such as a bit that rises, has the flush erase the block
// and write all of it anew, which does not survive a power cut.
PalStatus xksnDbAreaWrite(ScsSensor& sensor, uint32_t offset, ByteView data);
// Stops at the first failure, and the next flush takes up what is left. A page that reads back different
// (FSS_STATUS_VERIFY_FAILED) is given up: from then on it reads as the flash has it.
PalStatus xksnDbAreaFlush(ScsSensor& sensor);

// At once, and exactly that range, which must be whole sectors of the chip.
PalStatus xksnDbAreaEraseBlocks(ScsSensor& sensor, uint32_t offset, uint32_t length);
PalStatus xksnDbAreaErase(ScsSensor& sensor);
ScsTask<PalStatus> xksnTaskDbAreaErase(ScsTaskLink& link);

// Drops the copy with its unflushed writes, and counts an upset: for whoever changes the area in any other way.
// Does nothing else while the area is closed.
void xksnDbAreaForget(SensorDevice& device);

}  // namespace ksr
