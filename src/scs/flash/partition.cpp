#include "scs/flash/partition.h"

#include "pal/event_log.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr uint32_t kEntryMissingEvent = 0xC0030024;
constexpr uint32_t kTableFullEvent = 0x8003001D;

// scsOnDevice for a body that takes the open table.
template <class Body>
auto onTable(ScsSensor& sensor, Body&& body) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> std::invoke_result_t<Body, XksnPartitionTable&> {
        if (!xksnDeviceAreaIsOpen(device, XksnArea::Partition)) return palFail(KSR_STATUS_AREA_NOT_OPEN);
        return body(*device.flash.state->table);
    });
}

// Page by page, since the bulk read would displace the patch that the caller may just have loaded.
PalStatus readBackFailedWrite(ScsSensor& sensor, XksnPartitionTable& table) {
    if (!table.inDoubt) return PAL_STATUS_SUCCESS;
    PAL_TRY(xksnFlashWaitReady(sensor, 0, kFlashProgramLimit));
    const size_t end = table.inDoubt->address + table.inDoubt->data.size();
    for (uint32_t page = table.inDoubt->address / kFlashPageSize * kFlashPageSize; page < end; page += kFlashPageSize) {
        PAL_TRY_ASSIGN(SecretBytes found, xksnFlashReadPage(sensor, page));
        table.apply({page, std::move(found)});
    }
    table.inDoubt.reset();
    return PAL_STATUS_SUCCESS;
}

// Carries out what `plan` makes of the table. The image follows the flash write by write, so that it never shows what
// did not get there.
template <class Plan>
PalStatus changeTable(ScsSensor& sensor, Plan&& plan) {
    return onTable(sensor, [&](XksnPartitionTable& table) {
        PAL_TRY(readBackFailedWrite(sensor, table));
        const Result<XksnFlashWrites> writes = plan(table);
        PAL_TRY(writes);
        for (const XksnFlashWrite& write : *writes) {
            table.inDoubt = write;
            if (!table.inMemoryOnly) PAL_TRY(xksnFlashWrite(sensor, write.address, write.data));
            table.inDoubt.reset();
            table.apply(write);
        }
        return PAL_STATUS_SUCCESS;
    });
}

template <class Plan>
PalStatus changeSlots(ScsSensor& sensor, Plan&& plan) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        return device.security.channelEstablished() ? changeTable(sensor, plan) : PAL_STATUS_SUCCESS;
    });
}

}  // namespace

Result<SecretBytes> xksnPartitionRead(ScsSensor& sensor, XksnEntryType type) {
    if (type == XksnEntryType::DatabaseArea) return palFail(PAL_STATUS_INVALID_PARAMETER);
    return onTable(sensor, [&](XksnPartitionTable& table) -> Result<SecretBytes> {
        const std::optional<XksnPartitionEntry> entry = table.xksnPartitionFind(type);
        if (!entry) {
            palEventLog(PAL_EVENTLOG_ERROR, kEntryMissingEvent);
            return palFail(PAL_STATUS_TAG_NOT_FOUND);
        }
        PAL_TRY_ASSIGN(const ByteView data, table.dataOf(*entry));
        return secretCopyOf(data);
    });
}

PalStatus xksnPartitionWrite(ScsSensor& sensor, XksnEntryType type, ByteView data) {
    if (data.empty() || type == XksnEntryType::DatabaseArea) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const PalStatus status =
        changeTable(sensor, [&](const XksnPartitionTable& table) { return table.planWrite(type, data); });
    if (status == KSR_STATUS_PARTITION_FULL) palEventLog(PAL_EVENTLOG_WARNING, kTableFullEvent);
    return status;
}

PalStatus xksnPartitionDelete(ScsSensor& sensor, XksnEntryType type) {
    return changeTable(sensor, [&](const XksnPartitionTable& table) { return table.planDelete(type); });
}

Result<bool> xksnPartitionHasData(ScsSensor& sensor, XksnEntryType type) {
    return onTable(sensor, [&](XksnPartitionTable& table) -> Result<bool> {
        const std::optional<XksnPartitionEntry> entry = table.xksnPartitionFind(type);
        if (!entry) return false;
        PAL_TRY_ASSIGN(const ByteView data, table.dataOf(*entry));
        return !xksnIsErased(data) && !xksnIsZeroed(data);
    });
}

Result<XksnPartitionEntry> xksnDbAreaRecordGet(ScsSensor& sensor) {
    return onTable(sensor, [&](XksnPartitionTable& table) -> Result<XksnPartitionEntry> {
        if (const auto entry = table.xksnPartitionFind(XksnEntryType::DatabaseArea)) return *entry;
        return palFail(KSR_STATUS_PARTITION_CORRUPT);
    });
}

PalStatus xksnPartitionTableWrite(ScsSensor& sensor, ByteView image) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    const XksnFlashLayout& layout = xksnFlashLayoutOf(*device);
    if (!device->usesSecureChannel() || image.empty() || image.size() > layout.partitionSize) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    return xksnFlashWrite(sensor, layout.partitionOffset, image);
}

Result<std::optional<XksnSlotRecord>> xksnSlotRecordFind(ScsSensor& sensor, XksnSlotKey key, uint8_t index) {
    return onTable(sensor, [&](XksnPartitionTable& table) { return table.findSlotRecord(key, index); });
}

PalStatus xksnSlotRecordStore(ScsSensor& sensor, const XksnSlotRecord& record) {
    return changeSlots(sensor, [&](const XksnPartitionTable& table) { return table.planSlotRecordStore(record); });
}

PalStatus xksnSlotRecordErase(ScsSensor& sensor, XksnSlotKey key, uint8_t index) {
    return changeSlots(sensor, [&](const XksnPartitionTable& table) { return table.planSlotRecordErase(key, index); });
}

Result<SecretBytes> xksnPartitionDigest(ScsSensor& sensor, bool store) {
    return onTable(sensor, [&](XksnPartitionTable& table) -> Result<SecretBytes> {
        PAL_TRY_ASSIGN(SecretBytes digest, table.digest(store));
        if (store) PAL_TRY(xksnPartitionWrite(sensor, XksnEntryType::Digest, digest));
        return digest;
    });
}

Result<bool> xksnPartitionDigestCheck(ScsSensor& sensor) {
    return onTable(sensor, [&](XksnPartitionTable& table) -> Result<bool> {
        if (!table.xksnPartitionFind(XksnEntryType::Digest) && scsSensorIsSecurityMode3(sensor)) return false;
        PAL_TRY_ASSIGN(const SecretBytes digest, table.digest(false));
        PAL_TRY_ASSIGN(const SecretBytes stored, xksnPartitionRead(sensor, XksnEntryType::Digest));
        return !sameSecret(digest, stored);
    });
}

}  // namespace ksr
