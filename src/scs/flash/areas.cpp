#include "scs/flash/areas.h"

#include "scs/flash/db_area.h"
#include "scs/flash/ring.h"

namespace ksr {
namespace {

XksnAreaRecord adopt(XksnFlashState& state, XksnPartitionTable table) {
    state.table = std::move(table);
    return {state.table->dataAddress(), state.table->dataSize()};
}

XksnAreaRecord xksnEfiAreaOpen(const SensorDevice& device) {
    const XksnFlashLayout& layout = xksnFlashLayoutOf(device);
    return {layout.efiOffset, layout.efiSize};
}

ScsTask<Result<XksnAreaRecord>> xksnPartitionAreaOpen(ScsTaskLink& link, XksnTableSource source) {
    SensorDevice& device = link.device();
    if (!device.usesSecureChannel()) co_return palFail(PAL_STATUS_INVALID_PARAMETER);
    const XksnFlashLayout& layout = xksnFlashLayoutOf(device);
    if (source == XksnTableSource::New) co_return adopt(*device.flash.state, XksnPartitionTable(layout));

    PAL_CO_TRY_ASSIGN(const Bytes read, co_await xksnTaskFlashRead(link, layout.partitionOffset, layout.partitionSize));
    XksnPartitionTable table(layout, secretCopyOf(read));
    if (source == XksnTableSource::Flash && !table.isWellFormed()) co_return palFail(KSR_STATUS_PARTITION_CORRUPT);
    co_return adopt(*device.flash.state, std::move(table));
}

ScsTask<Result<XksnAreaRecord>> firstOpen(ScsTaskLink& link, XksnArea area, XksnTableSource source) {
    switch (area) {
        case XksnArea::EfiImage: co_return xksnEfiAreaOpen(link.device());
        case XksnArea::Partition: co_return co_await xksnPartitionAreaOpen(link, source);
        case XksnArea::Database: co_return xksnDbAreaOpen(link.sensor(), link.device());
        case XksnArea::Ring: co_return co_await xksnTaskRingAreaOpen(link);
    }
    co_return palFail(PAL_STATUS_INVALID_PARAMETER);
}

PalStatus xksnPartitionTableCreate(SensorDevice& device, uint8_t kind) {
    if (kind != kFlashLayoutA.kind && kind != kFlashLayoutB.kind) return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (xksnDeviceAreaIsOpen(device, XksnArea::Partition)) return palFail(PAL_STATUS_OS_ERROR);
    const bool owned = device.version.get().value_or(ScsFirmwareVersion{}).isOwned();
    if (device.usesSecureChannel() && owned) return palFail(PAL_STATUS_INVALID_PARAMETER);

    const XksnFlashLayout& layout = kind == kFlashLayoutA.kind ? kFlashLayoutA : kFlashLayoutB;
    XksnFlashState& state = *device.flash.state;
    XksnAreaRecord& record = state.area(XksnArea::Partition);
    record = adopt(state, XksnPartitionTable::withAreas(layout, device.isFirmware440Or460(), device.isFirmware(4, 60)));
    record.openCount = 1;
    return PAL_STATUS_SUCCESS;
}

}  // namespace

Result<uint32_t> xksnAreaOpen(ScsSensor& sensor, XksnArea area, XksnTableSource source) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskAreaOpen(link, area, source); });
}

ScsTask<Result<uint32_t>> xksnTaskAreaOpen(ScsTaskLink& link, XksnArea area, XksnTableSource source) {
    SensorDevice& device = link.device();
    PAL_CO_TRY(co_await xksnTaskFlashStateCreate(link));
    if (!xksnDeviceAreaIsOpen(device, area)) {
        PAL_CO_TRY_ASSIGN(const XksnAreaRecord opened, co_await firstOpen(link, area, source));
        device.flash.state.value().area(area) = opened;
    }
    XksnAreaRecord& record = device.flash.state->area(area);
    ++record.openCount;
    co_return record.size;
}

PalStatus xksnAreaInit(ScsSensor& sensor, XksnArea area, uint8_t kind) {
    return scsRunInPlace(sensor, [&](ScsTaskLink& link) { return xksnTaskAreaInit(link, area, kind); });
}

ScsTask<PalStatus> xksnTaskAreaInit(ScsTaskLink& link, XksnArea area, uint8_t kind) {
    if (area != XksnArea::Partition) co_return statusOf(co_await xksnTaskAreaOpen(link, area));
    PAL_CO_TRY(co_await xksnTaskFlashStateCreate(link));
    co_return xksnPartitionTableCreate(link.device(), kind);
}

PalStatus xksnAreaClose(ScsSensor& sensor, XksnArea area) {
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return xksnAreaCloseOn(*device, area);
}

PalStatus xksnAreaCloseOn(SensorDevice& device, XksnArea area) {
    return scsRun(device.subsystem, [&] {
        xksnAreaRelease(device, area);
        return PAL_STATUS_SUCCESS;
    });
}

void xksnAreaRelease(SensorDevice& device, XksnArea area) {
    if (!xksnDeviceAreaIsOpen(device, area)) return;
    XksnFlashState& state = *device.flash.state;
    if (--state.area(area).openCount != 0) return;

    state.area(area) = {};
    if (area == XksnArea::Partition) state.table.reset();
    if (area == XksnArea::Database) state.database = {};
    if (std::ranges::none_of(state.areas, &XksnAreaRecord::openCount)) device.flash.state.reset();
}

bool xksnDeviceAreaIsOpen(SensorDevice& device, XksnArea area) {
    return device.flash.state && device.flash.state->area(area).openCount != 0;
}

Result<bool> xksnAreaIsOpen(ScsSensor& sensor, XksnArea area) {
    return scsOnDevice(sensor,
                       [&](SensorDevice& device) -> Result<bool> { return xksnDeviceAreaIsOpen(device, area); });
}

Result<uint32_t> xksnAreaGetSize(ScsSensor& sensor, XksnArea area) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<uint32_t> {
        if (!xksnDeviceAreaIsOpen(device, area)) return palFail(KSR_STATUS_AREA_NOT_OPEN);
        return device.flash.state->area(area).size;
    });
}

Result<XksnAreaRecord> xksnAreaOfEntry(const XksnPartitionTable& table, XksnEntryType type, const XksnFlashPart& part) {
    const std::optional<XksnPartitionEntry> entry = table.xksnPartitionFind(type);
    if (!entry || entry->size == 0 || !fitsWithin(entry->offset, entry->size, part.size)) {
        return palFail(KSR_STATUS_PARTITION_CORRUPT);
    }
    const XksnFlashLayout& layout = table.layout();
    const uint32_t lowest = std::max(layout.efiOffset + layout.efiSize, layout.partitionOffset + layout.partitionSize);
    if (entry->offset < lowest || entry->offset % part.blockSize != 0 || entry->size % part.blockSize != 0) {
        return palFail(KSR_STATUS_PARTITION_CORRUPT);
    }
    return XksnAreaRecord{entry->offset, entry->size};
}

PalStatus xksnFlashReadHeader(ScsSensor& sensor, ByteSpan data) {
    PAL_TRY_ASSIGN(const Bytes read, scsRunInPlace(sensor, [&](ScsTaskLink& link) {
                       return xksnTaskFlashReadHeader(link, data.size());
                   }));
    storeBytes(data, 0, read);
    return PAL_STATUS_SUCCESS;
}

ScsTask<Result<Bytes>> xksnTaskFlashReadHeader(ScsTaskLink& link, size_t length) {
    co_return co_await xksnTaskFlashRead(link, xksnFlashLayoutOf(link.device()).efiOffset, length);
}

}  // namespace ksr
