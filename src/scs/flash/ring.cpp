#include "scs/flash/ring.h"

namespace ksr {
namespace {

constexpr uint32_t kRingBlockSize = 0x10000;

// Up to the end of the last page that is not blank. Enciphered lines may hold any byte, so whole pages are looked at.
uint32_t writtenLength(ByteView block) {
    auto length = static_cast<uint32_t>(block.size());
    while (length > 0 && xksnIsPageErased(block.subspan(length - kFlashPageSize))) length -= kFlashPageSize;
    return length;
}

// Leaves at most one block partly written, and gives the place where writing goes on. Captures that follow each other
// leave full blocks, then a partial one; once the blocks are out of that order, all the rest are erased.
ScsTask<Result<uint32_t>> tidyRing(ScsTaskLink& link, XksnAreaRecord area, ByteView content) {
    std::optional<uint32_t> lastErased, endOfPartial;
    bool emptySinceErased = false;
    bool disorder = false;
    for (uint32_t start = 0; start < area.size; start += kRingBlockSize) {
        const uint32_t written = writtenLength(slice(content, start, kRingBlockSize));
        if (written == 0) {
            emptySinceErased = lastErased.has_value();
        } else if (written < kRingBlockSize && !disorder && !endOfPartial) {
            endOfPartial = start + written;
        } else {
            PAL_CO_TRY(co_await xksnTaskFlashEraseBlock(link, area.offset + start));
            disorder = disorder || emptySinceErased || endOfPartial;
            if (!disorder) lastErased = start;
        }
    }
    if (endOfPartial) co_return *endOfPartial;
    co_return lastErased == area.size - kRingBlockSize ? 0 : lastErased.value_or(0);
}

// `from` and `to` count from the ring's start, and go on past its end.
PalStatus xksnRingEraseConsumed(ScsSensor& sensor, const XksnAreaRecord& area, uint32_t from, uint32_t to) {
    for (uint32_t block = from / kRingBlockSize; block < to / kRingBlockSize; ++block) {
        PAL_TRY(xksnFlashEraseBlock(sensor, area.offset + block * kRingBlockSize % area.size));
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus xksnRingFill(ScsSensor& sensor, const XksnAreaRecord& area, uint32_t position, ByteSpan data) {
    const size_t beforeWrap = std::min<size_t>(data.size(), area.size - position);
    PAL_TRY(xksnFlashRead(sensor, area.offset + position, data.first(beforeWrap)));
    return beforeWrap == data.size() ? PAL_STATUS_SUCCESS
                                     : xksnFlashRead(sensor, area.offset, data.subspan(beforeWrap));
}

}  // namespace

ScsTask<Result<XksnAreaRecord>> xksnTaskRingAreaOpen(ScsTaskLink& link) {
    SensorDevice& device = link.device();
    if (!device.isFirmware(4, 60)) co_return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (!xksnDeviceAreaIsOpen(device, XksnArea::Partition)) co_return palFail(KSR_STATUS_AREA_NOT_OPEN);
    const XksnFlashState& found = *device.flash.state;
    PAL_CO_TRY_ASSIGN(const XksnAreaRecord area, xksnAreaOfEntry(*found.table, XksnEntryType::RingArea, found.part));
    if (found.part.blockSize != kRingBlockSize) co_return palFail(KSR_STATUS_PARTITION_CORRUPT);

    PAL_CO_TRY_ASSIGN(const Bytes read, co_await xksnTaskFlashRead(link, area.offset, area.size));
    const SecretBytes content = secretCopyOf(read);
    PAL_CO_TRY_ASSIGN(const uint32_t position, co_await tidyRing(link, area, content));
    // The state is looked up again: an area that closed meanwhile took it with it.
    if (!xksnDeviceAreaIsOpen(device, XksnArea::Partition)) co_return palFail(KSR_STATUS_AREA_NOT_OPEN);
    device.flash.state->ringPosition = position;
    co_return area;
}

Result<XksnRingWindow> xksnRingWindow(SensorDevice& device) {
    if (!xksnDeviceAreaIsOpen(device, XksnArea::Ring)) return palFail(KSR_STATUS_AREA_NOT_OPEN);
    const XksnAreaRecord& area = device.flash.state->area(XksnArea::Ring);
    const uint32_t position = device.flash.state->ringPosition;
    // All the way round, up to the block that is in use.
    const uint32_t end = position < kRingBlockSize ? area.size : position - position % kRingBlockSize;
    return XksnRingWindow{area.offset + position, area.offset + end - 1, area.offset, area.size};
}

PalStatus xksnRingRead(ScsSensor& sensor, ByteSpan data) {
    return scsOnDevice(sensor, [&](SensorDevice& device) {
        if (!xksnDeviceAreaIsOpen(device, XksnArea::Ring)) return palFail(KSR_STATUS_AREA_NOT_OPEN);
        const XksnAreaRecord area = device.flash.state->area(XksnArea::Ring);
        const uint32_t from = device.flash.state->ringPosition;
        if (!fitsWithin(from % kRingBlockSize, data.size(), area.size)) return palFail(PAL_STATUS_INVALID_PARAMETER);
        PAL_TRY(xksnRingFill(sensor, area, from, data));

        const uint32_t pages = static_cast<uint32_t>(data.size() + kFlashPageSize - 1) / kFlashPageSize;
        const uint32_t to = from + pages * kFlashPageSize;
        device.flash.state->ringPosition = to % area.size;
        return xksnRingEraseConsumed(sensor, area, from, to);
    });
}

}  // namespace ksr
