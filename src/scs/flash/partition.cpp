#include "scs/flash/partition.h"

#include "pal/event_log.h"
#include "scs/sensor_info.h"

namespace ksr {
namespace {

constexpr uint32_t kEntryMissingEvent = 0xC0030024;
constexpr uint32_t kTableFullEvent = 0x8003001D;

using TablePlan = std::function<Result<XksnFlashWrites>(const XksnPartitionTable&)>;

Result<XksnPartitionTable*> openTable(SensorDevice& device) {
    if (!xksnDeviceAreaIsOpen(device, XksnArea::Partition)) return palFail(KSR_STATUS_AREA_NOT_OPEN);
    return &*device.flash.state->table;
}

// A body that takes the open table, and sends nothing, as a task.
template <class Body>
auto onTable(ScsTaskLink& link, Body body) -> ScsTask<std::invoke_result_t<Body, XksnPartitionTable&>> {
    PAL_CO_TRY_ASSIGN(XksnPartitionTable* const table, openTable(link.device()));
    co_return body(*table);
}

// Page by page, since the bulk read would displace the patch that the caller may just have loaded.
ScsTask<PalStatus> readBackFailedWrite(ScsTaskLink& link, XksnPartitionTable& table) {
    if (!table.inDoubt) co_return PAL_STATUS_SUCCESS;
    PAL_CO_TRY(co_await xksnTaskFlashWaitReady(link, 0, kFlashProgramLimit));
    const size_t end = table.inDoubt->address + table.inDoubt->data.size();
    for (uint32_t page = table.inDoubt->address / kFlashPageSize * kFlashPageSize; page < end; page += kFlashPageSize) {
        PAL_CO_TRY_ASSIGN(SecretBytes found, co_await xksnTaskFlashReadPage(link, page));
        table.apply({page, std::move(found)});
    }
    table.inDoubt.reset();
    co_return PAL_STATUS_SUCCESS;
}

// Carries out what `plan` makes of the table. The image follows the flash write by write, so that it never shows what
// did not get there; a task given up during a write leaves that write in doubt, as a failure does.
ScsTask<PalStatus> changeTable(ScsTaskLink& link, TablePlan plan) {
    PAL_CO_TRY_ASSIGN(XksnPartitionTable* const table, openTable(link.device()));
    PAL_CO_TRY(co_await readBackFailedWrite(link, *table));
    PAL_CO_TRY_ASSIGN(const XksnFlashWrites writes, plan(*table));
    for (const XksnFlashWrite& write : writes) {
        table->inDoubt = write;
        if (!table->inMemoryOnly) PAL_CO_TRY(co_await xksnTaskFlashWrite(link, write.address, write.data));
        table->inDoubt.reset();
        table->apply(write);
    }
    co_return PAL_STATUS_SUCCESS;
}

ScsTask<PalStatus> changeSlots(ScsTaskLink& link, TablePlan plan) {
    if (!link.device().security.channelEstablished()) co_return PAL_STATUS_SUCCESS;
    co_return co_await changeTable(link, std::move(plan));
}

Result<SecretBytes> readEntry(XksnPartitionTable& table, XksnEntryType type) {
    const std::optional<XksnPartitionEntry> entry = table.xksnPartitionFind(type);
    if (!entry) {
        palEventLog(PAL_EVENTLOG_ERROR, kEntryMissingEvent);
        return palFail(PAL_STATUS_TAG_NOT_FOUND);
    }
    PAL_TRY_ASSIGN(const ByteView data, table.dataOf(*entry));
    return secretCopyOf(data);
}

}  // namespace

Result<SecretBytes> xksnPartitionRead(ScsSensor& sensor, XksnEntryType type) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskPartitionRead(link, type); });
}

ScsTask<Result<SecretBytes>> xksnTaskPartitionRead(ScsTaskLink& link, XksnEntryType type) {
    if (type == XksnEntryType::DatabaseArea) co_return palFail(PAL_STATUS_INVALID_PARAMETER);
    co_return co_await onTable(link, [type](XksnPartitionTable& table) { return readEntry(table, type); });
}

PalStatus xksnPartitionWrite(ScsSensor& sensor, XksnEntryType type, ByteView data) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskPartitionWrite(link, type, data); });
}

ScsTask<PalStatus> xksnTaskPartitionWrite(ScsTaskLink& link, XksnEntryType type, ByteView data) {
    if (data.empty() || type == XksnEntryType::DatabaseArea) co_return palFail(PAL_STATUS_INVALID_PARAMETER);
    const PalStatus status =
        co_await changeTable(link, [&](const XksnPartitionTable& table) { return table.planWrite(type, data); });
    if (status == KSR_STATUS_PARTITION_FULL) palEventLog(PAL_EVENTLOG_WARNING, kTableFullEvent);
    co_return status;
}

PalStatus xksnPartitionDelete(ScsSensor& sensor, XksnEntryType type) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskPartitionDelete(link, type); });
}

ScsTask<PalStatus> xksnTaskPartitionDelete(ScsTaskLink& link, XksnEntryType type) {
    co_return co_await changeTable(link, [type](const XksnPartitionTable& table) { return table.planDelete(type); });
}

Result<bool> xksnPartitionHasData(ScsSensor& sensor, XksnEntryType type) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskPartitionHasData(link, type); });
}

ScsTask<Result<bool>> xksnTaskPartitionHasData(ScsTaskLink& link, XksnEntryType type) {
    co_return co_await onTable(link, [type](XksnPartitionTable& table) -> Result<bool> {
        const std::optional<XksnPartitionEntry> entry = table.xksnPartitionFind(type);
        if (!entry) return false;
        PAL_TRY_ASSIGN(const ByteView data, table.dataOf(*entry));
        return !xksnIsErased(data) && !xksnIsZeroed(data);
    });
}

Result<XksnPartitionEntry> xksnDbAreaRecordGet(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<XksnPartitionEntry> {
        PAL_TRY_ASSIGN(XksnPartitionTable* const table, openTable(device));
        if (const auto entry = table->xksnPartitionFind(XksnEntryType::DatabaseArea)) return *entry;
        return palFail(KSR_STATUS_PARTITION_CORRUPT);
    });
}

PalStatus xksnPartitionTableWrite(ScsSensor& sensor, ByteView image) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskPartitionTableWrite(link, image); });
}

ScsTask<PalStatus> xksnTaskPartitionTableWrite(ScsTaskLink& link, ByteView image) {
    const XksnFlashLayout& layout = xksnFlashLayoutOf(link.device());
    if (!link.device().usesSecureChannel() || image.empty() || image.size() > layout.partitionSize) {
        co_return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    co_return co_await xksnTaskFlashWrite(link, layout.partitionOffset, image);
}

Result<std::optional<XksnSlotRecord>> xksnSlotRecordFind(ScsSensor& sensor, XksnSlotKey key, uint8_t index) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskSlotRecordFind(link, key, index); });
}

ScsTask<Result<std::optional<XksnSlotRecord>>> xksnTaskSlotRecordFind(ScsTaskLink& link, XksnSlotKey key,
                                                                      uint8_t index) {
    co_return co_await onTable(link,
                               [key, index](XksnPartitionTable& table) { return table.findSlotRecord(key, index); });
}

PalStatus xksnSlotRecordStore(ScsSensor& sensor, const XksnSlotRecord& record) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskSlotRecordStore(link, record); });
}

ScsTask<PalStatus> xksnTaskSlotRecordStore(ScsTaskLink& link, XksnSlotRecord record) {
    co_return co_await changeSlots(
        link, [&record](const XksnPartitionTable& table) { return table.planSlotRecordStore(record); });
}

PalStatus xksnSlotRecordErase(ScsSensor& sensor, XksnSlotKey key, uint8_t index) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskSlotRecordErase(link, key, index); });
}

ScsTask<PalStatus> xksnTaskSlotRecordErase(ScsTaskLink& link, XksnSlotKey key, uint8_t index) {
    co_return co_await changeSlots(
        link, [key, index](const XksnPartitionTable& table) { return table.planSlotRecordErase(key, index); });
}

Result<SecretBytes> xksnPartitionDigest(ScsSensor& sensor, bool store) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskPartitionDigest(link, store); });
}

ScsTask<Result<SecretBytes>> xksnTaskPartitionDigest(ScsTaskLink& link, bool store) {
    PAL_CO_TRY_ASSIGN(XksnPartitionTable* const table, openTable(link.device()));
    PAL_CO_TRY_ASSIGN(SecretBytes digest, table->digest(store));
    if (store) PAL_CO_TRY(co_await xksnTaskPartitionWrite(link, XksnEntryType::Digest, digest));
    co_return digest;
}

Result<bool> xksnPartitionDigestCheck(ScsSensor& sensor) {
    return scsRunInPlace(sensor, [](ScsTaskLink& link) { return xksnTaskPartitionDigestCheck(link); });
}

ScsTask<Result<bool>> xksnTaskPartitionDigestCheck(ScsTaskLink& link) {
    co_return co_await onTable(link, [&link](XksnPartitionTable& table) -> Result<bool> {
        const bool mode3 = link.device().securityMode == ScsSecurityMode::Mode3;
        if (!table.xksnPartitionFind(XksnEntryType::Digest) && mode3) return false;
        PAL_TRY_ASSIGN(const SecretBytes digest, table.digest(false));
        PAL_TRY_ASSIGN(const SecretBytes stored, readEntry(table, XksnEntryType::Digest));
        return !sameSecret(digest, stored);
    });
}

}  // namespace ksr
