// The entries of a sensor's partition area. Any thread; KSR_STATUS_AREA_NOT_OPEN unless the area is open.
#pragma once

#include "scs/flash/areas.h"

namespace ksr {

// PAL_STATUS_TAG_NOT_FOUND, and an entry in the event log, when there is none of that type.
Result<SecretBytes> xksnPartitionRead(ScsSensor& sensor, XksnEntryType type);
// Whenever it fails, the entry has its old value or its new one.
PalStatus xksnPartitionWrite(ScsSensor& sensor, XksnEntryType type, ByteView data);
PalStatus xksnPartitionDelete(ScsSensor& sensor, XksnEntryType type);
// Whether there is such an entry whose data is neither blank nor zeros.
Result<bool> xksnPartitionHasData(ScsSensor& sensor, XksnEntryType type);
Result<XksnPartitionEntry> xksnDbAreaRecordGet(ScsSensor& sensor);

// Programs a whole image into the erased area, which need not be open.
PalStatus xksnPartitionTableWrite(ScsSensor& sensor, ByteView image);

// Without an established secure channel, storing and erasing do nothing.
Result<std::optional<XksnSlotRecord>> xksnSlotRecordFind(ScsSensor& sensor, XksnSlotKey key, uint8_t index);
PalStatus xksnSlotRecordStore(ScsSensor& sensor, const XksnSlotRecord& record);
PalStatus xksnSlotRecordErase(ScsSensor& sensor, XksnSlotKey key, uint8_t index);

// With `store`, the digest also becomes the table's digest entry.
Result<SecretBytes> xksnPartitionDigest(ScsSensor& sensor, bool store);
// True when the table does not match its digest entry. In security mode 3 it need not have one.
Result<bool> xksnPartitionDigestCheck(ScsSensor& sensor);

}  // namespace ksr
