// Opening and closing the areas of a sensor's flash. Opens nest, and are counted on the device. Any thread.
#pragma once

#include "scs/flash/chip.h"

namespace ksr {

// Any thread.
inline const XksnFlashLayout& xksnFlashLayoutOf(const SensorDevice& device) {
    return device.securityMode == ScsSecurityMode::Mode5 ? kFlashLayoutA : kFlashLayoutB;
}

// How the first open of the partition area gets its table.
enum class XksnTableSource {
    Flash,           // KSR_STATUS_PARTITION_CORRUPT unless it holds a table or is blank
    FlashUnchecked,  // whatever it holds
    New,             // an empty one, in memory only
};

// Gives the area's size; for the partition area, that of its data.
Result<uint32_t> xksnAreaOpen(ScsSensor& sensor, XksnArea area, XksnTableSource source = XksnTableSource::Flash);
ScsTask<Result<uint32_t>> xksnTaskAreaOpen(ScsTaskLink& link, XksnArea area,
                                           XksnTableSource source = XksnTableSource::Flash);
// For a sensor that gets an owner: opens the partition area with a new table of that kind, in memory only, which
// locates the other areas. PAL_STATUS_OS_ERROR when it is open already. The other areas are simply opened.
PalStatus xksnAreaInit(ScsSensor& sensor, XksnArea area, uint8_t kind);
ScsTask<PalStatus> xksnTaskAreaInit(ScsTaskLink& link, XksnArea area, uint8_t kind);
// Closing what is not open does nothing.
PalStatus xksnAreaClose(ScsSensor& sensor, XksnArea area);
// On a device that the handle may have lost since. Any thread.
PalStatus xksnAreaCloseOn(SensorDevice& device, XksnArea area);
void xksnAreaRelease(SensorDevice& device, XksnArea area);

Result<bool> xksnAreaIsOpen(ScsSensor& sensor, XksnArea area);
bool xksnDeviceAreaIsOpen(SensorDevice& device, XksnArea area);
// KSR_STATUS_AREA_NOT_OPEN.
Result<uint32_t> xksnAreaGetSize(ScsSensor& sensor, XksnArea area);

// The area that an entry locates. KSR_STATUS_PARTITION_CORRUPT unless there is such an entry, and it names whole erase
// blocks of the chip, above the table and the pre-boot image.
Result<XksnAreaRecord> xksnAreaOfEntry(const XksnPartitionTable& table, XksnEntryType type, const XksnFlashPart& part);

// Reads from the start of the pre-boot image area, open or not.
PalStatus xksnFlashReadHeader(ScsSensor& sensor, ByteSpan data);
ScsTask<Result<Bytes>> xksnTaskFlashReadHeader(ScsTaskLink& link, size_t length);

}  // namespace ksr
