// The entries of a sensor's partition area. Any thread; KSR_STATUS_AREA_NOT_OPEN unless the area is open.
#pragma once

#include "scs/flash/areas.h"

namespace ksr {

// PAL_STATUS_TAG_NOT_FOUND, and an entry in the event log, when there is none of that type.
Result<SecretBytes> xksnPartitionRead(ScsSensor& sensor, XksnEntryType type);
ScsTask<Result<SecretBytes>> xksnTaskPartitionRead(ScsTaskLink& link, XksnEntryType type);
// Whenever it fails, the entry has its old value or its new one.
// So it is for a task that is given up, too; the data must outlive it.
PalStatus xksnPartitionWrite(ScsSensor& sensor, XksnEntryType type, ByteView data);
ScsTask<PalStatus> xksnTaskPartitionWrite(ScsTaskLink& link, XksnEntryType type, ByteView data);
PalStatus xksnPartitionDelete(ScsSensor& sensor, XksnEntryType type);
ScsTask<PalStatus> xksnTaskPartitionDelete(ScsTaskLink& link, XksnEntryType type);
// Whether there is such an entry whose data is neither blank nor zeros.
Result<bool> xksnPartitionHasData(ScsSensor& sensor, XksnEntryType type);
ScsTask<Result<bool>> xksnTaskPartitionHasData(ScsTaskLink& link, XksnEntryType type);
Result<XksnPartitionEntry> xksnDbAreaRecordGet(ScsSensor& sensor);

// Programs a whole image into the erased area, which need not be open.
PalStatus xksnPartitionTableWrite(ScsSensor& sensor, ByteView image);
ScsTask<PalStatus> xksnTaskPartitionTableWrite(ScsTaskLink& link, ByteView image);

// Without an established secure channel, storing and erasing do nothing.
Result<std::optional<XksnSlotRecord>> xksnSlotRecordFind(ScsSensor& sensor, XksnSlotKey key, uint8_t index);
PalStatus xksnSlotRecordStore(ScsSensor& sensor, const XksnSlotRecord& record);
PalStatus xksnSlotRecordErase(ScsSensor& sensor, XksnSlotKey key, uint8_t index);
ScsTask<Result<std::optional<XksnSlotRecord>>> xksnTaskSlotRecordFind(ScsTaskLink& link, XksnSlotKey key,
                                                                      uint8_t index);
ScsTask<PalStatus> xksnTaskSlotRecordStore(ScsTaskLink& link, XksnSlotRecord record);
ScsTask<PalStatus> xksnTaskSlotRecordErase(ScsTaskLink& link, XksnSlotKey key, uint8_t index);

// With `store`, the digest also becomes the table's digest entry.
Result<SecretBytes> xksnPartitionDigest(ScsSensor& sensor, bool store);
ScsTask<Result<SecretBytes>> xksnTaskPartitionDigest(ScsTaskLink& link, bool store);
// True when the table does not match its digest entry. In security mode 3 it need not have one.
Result<bool> xksnPartitionDigestCheck(ScsSensor& sensor);
ScsTask<Result<bool>> xksnTaskPartitionDigestCheck(ScsTaskLink& link);

}  // namespace ksr
