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

Result<XksnAreaRecord> xksnPartitionAreaOpen(ScsSensor& sensor, SensorDevice& device, XksnTableSource source) {
    if (!device.usesSecureChannel()) return palFail(PAL_STATUS_INVALID_PARAMETER);
    const XksnFlashLayout& layout = xksnFlashLayoutOf(device);
    if (source == XksnTableSource::New) return adopt(*device.flash.state, XksnPartitionTable(layout));

    SecretBytes image(layout.partitionSize);
    PAL_TRY(xksnFlashRead(sensor, layout.partitionOffset, image));
    XksnPartitionTable table(layout, std::move(image));
    if (source == XksnTableSource::Flash && !table.isWellFormed()) return palFail(KSR_STATUS_PARTITION_CORRUPT);
    return adopt(*device.flash.state, std::move(table));
}

Result<XksnAreaRecord> firstOpen(ScsSensor& sensor, SensorDevice& device, XksnArea area, XksnTableSource source) {
    switch (area) {
        case XksnArea::EfiImage: return xksnEfiAreaOpen(device);
        case XksnArea::Partition: return xksnPartitionAreaOpen(sensor, device, source);
        case XksnArea::Database: return xksnDbAreaOpen(sensor, device);
        case XksnArea::Ring: return xksnRingAreaOpen(sensor, device);
    }
    return palFail(PAL_STATUS_INVALID_PARAMETER);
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
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<uint32_t> {
        PAL_TRY(xksnFlashStateCreate(sensor));
        if (!xksnDeviceAreaIsOpen(device, area)) {
            PAL_TRY_ASSIGN(const XksnAreaRecord opened, firstOpen(sensor, device, area, source));
            device.flash.state.value().area(area) = opened;
        }
        XksnAreaRecord& record = device.flash.state->area(area);
        ++record.openCount;
        return record.size;
    });
}

PalStatus xksnAreaInit(ScsSensor& sensor, XksnArea area, uint8_t kind) {
    if (area != XksnArea::Partition) return xksnAreaOpen(sensor, area).status();
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        PAL_TRY(xksnFlashStateCreate(sensor));
        return xksnPartitionTableCreate(device, kind);
    });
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
    PAL_TRY_ASSIGN(const SensorDevicePtr device, scsDeviceAcquire(sensor));
    return xksnFlashRead(sensor, xksnFlashLayoutOf(*device).efiOffset, data);
}

}  // namespace ksr
