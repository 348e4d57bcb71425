#include "scs/flash/partition.h"

#include "pal/event_log.h"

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

// The image follows the flash write by write, so that it never shows what did not get there.
PalStatus carryOut(ScsSensor& sensor, XksnPartitionTable& table, const Result<XksnFlashWrites>& plan) {
    PAL_TRY(plan);
    for (const XksnFlashWrite& write : *plan) {
        if (!table.inMemoryOnly) PAL_TRY(xksnFlashWrite(sensor, write.address, write.data));
        table.apply(write);
    }
    return PAL_STATUS_SUCCESS;
}

template <class Plan>
PalStatus changeSlots(ScsSensor& sensor, Plan&& plan) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        if (!device.security.channelEstablished()) return PAL_STATUS_SUCCESS;
        return onTable(sensor, [&](XksnPartitionTable& table) { return carryOut(sensor, table, plan(table)); });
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
    const PalStatus status = onTable(
        sensor, [&](XksnPartitionTable& table) { return carryOut(sensor, table, table.planWrite(type, data)); });
    if (status == KSR_STATUS_PARTITION_FULL) palEventLog(PAL_EVENTLOG_WARNING, kTableFullEvent);
    return status;
}

PalStatus xksnPartitionDelete(ScsSensor& sensor, XksnEntryType type) {
    return onTable(sensor, [&](XksnPartitionTable& table) { return carryOut(sensor, table, table.planDelete(type)); });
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
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<bool> {
        const Result<SecretBytes> digest = xksnPartitionDigest(sensor, false);
        if (digest.status() == KSR_STATUS_PARTITION_CORRUPT && device.securityMode == ScsSecurityMode::Mode3)
            return false;
        PAL_TRY(digest);
        PAL_TRY_ASSIGN(const SecretBytes stored, xksnPartitionRead(sensor, XksnEntryType::Digest));
        return !sameSecret(*digest, stored);
    });
}

}  // namespace ksr
