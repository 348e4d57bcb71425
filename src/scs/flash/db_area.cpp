#include "scs/flash/db_area.h"

#include <atomic>

#include "pal/crypto/aes.h"
#include "scs/flash/db_pages.h"
#include "scs/flash/partition.h"
#include "scs/flash/pre_boot.h"
#include "scs/security/protected_data.h"

namespace ksr {
namespace {

using PageState = XksnDbCache::Page;

Result<XksnAreaRecord> locateByTable(ScsSensor& sensor, SensorDevice& device) {
    if (!xksnDeviceAreaIsOpen(device, XksnArea::Partition)) return palFail(KSR_STATUS_AREA_NOT_OPEN);
    XksnPartitionTable& table = *device.flash.state->table;
    if (!table.xksnPartitionFind(XksnEntryType::DatabaseArea)) {
        PAL_TRY_ASSIGN(const XksnFlashWrite entry, table.planDefaultDatabaseArea());
        if (!table.inMemoryOnly) PAL_TRY(xksnFlashWrite(sensor, entry.address, entry.data));
        table.apply(entry);
    }
    return xksnAreaOfEntry(table, XksnEntryType::DatabaseArea, device.flash.state->part);
}

std::atomic<XksnVolumeProbe> volumeProbe = nullptr;

// A database that begins at the start of the flash loses its first page while its first block is erased and not yet
// written again, by a restore, a collection or a repair that the power cut short. Its other blocks below the room
// still begin as a volume's do, and nothing else puts such pages there.
Result<bool> holdsVolumeInRoom(ScsSensor& sensor, uint32_t room) {
    const XksnVolumeProbe probe = volumeProbe.load();
    if (!probe) return false;
    PAL_TRY_ASSIGN(const uint32_t blockSize, xksnFlashGetBlockSize(sensor));
    for (uint32_t block = blockSize; block < room; block += blockSize) {
        PAL_TRY_ASSIGN(const SecretBytes page, xksnFlashReadPage(sensor, block));
        if (probe(page)) return true;
    }
    return false;
}

// The whole flash, but for the room of a pre-boot image that is there or may come.
Result<XksnAreaRecord> locateByFirstPage(ScsSensor& sensor, uint32_t flashSize) {
    constexpr uint32_t kRoom = kFlashLayoutB.efiSize;
    if (flashSize < kFlashPageSize) return palFail(KSR_STATUS_PARTITION_CORRUPT);
    if (flashSize <= kRoom) return XksnAreaRecord{0, flashSize};
    PAL_TRY_ASSIGN(const SecretBytes page, xksnFlashReadPage(sensor, 0));
    bool keepsRoom = scsBeginsPreBootImage(page);
    if (!keepsRoom && xksnIsErased(page)) {
        PAL_TRY_ASSIGN(const bool torn, holdsVolumeInRoom(sensor, kRoom));
        keepsRoom = !torn;
    }
    return keepsRoom ? XksnAreaRecord{kRoom, flashSize - kRoom} : XksnAreaRecord{0, flashSize};
}

bool xksnHasAreaKey(const SensorDevice& device) {
    return device.securityMode == ScsSecurityMode::Mode5 &&
           device.flash.state->table->xksnPartitionFind(XksnEntryType::DatabaseKey);
}

Result<SecretBytes> xksnDbAreaLoadKey(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const SecretBytes wrapped, xksnPartitionRead(sensor, XksnEntryType::DatabaseKey));
    PAL_TRY_ASSIGN(ScsTemplateData unwrapped, scsSensorDecVerifyTemplateData(sensor, wrapped));
    if (!isAesKeyLength(unwrapped.first.size())) return palFail(KSR_STATUS_PARTITION_CORRUPT);
    return std::move(unwrapped.first);
}

// The copy and the flash behind it, for one body on the pumping thread. Pages and blocks go by their numbers.
class CachedDbArea {
public:
    CachedDbArea(ScsSensor& sensor, const SensorDevice& device, const XksnAreaRecord& area, XksnDbCache& cache)
        : sensor_(sensor),
          area_(area),
          cache_(cache),
          flash_(sensor, device, cache.pageKey),
          pagesPerBlock_(device.flash.state->part.blockSize / kFlashPageSize) {}

    const XksnAreaRecord& record() const { return area_; }

    PalStatus loadInBulk() {
        PAL_TRY(xksnFlashRead(sensor_, area_.offset, cache_.bytes));
        for (uint32_t page = 0; page < cache_.pages.size(); ++page) {
            PAL_TRY(flash_.decode(addressOf(page), bytesOf(page)));
            cache_.pages[page] = PageState::Clean;
        }
        return PAL_STATUS_SUCCESS;
    }

    PalStatus read(uint32_t offset, ByteSpan data) {
        PAL_TRY(load(offset, data.size()));
        storeBytes(data, 0, slice(cache_.bytes, offset, data.size()));
        return PAL_STATUS_SUCCESS;
    }

    PalStatus write(uint32_t offset, ByteView data) {
        PAL_TRY(load(offset, data.size()));
        while (!data.empty()) {
            const uint32_t page = offset / kFlashPageSize;
            const uint32_t within = offset % kFlashPageSize;
            const auto length = static_cast<uint32_t>(std::min<size_t>(data.size(), kFlashPageSize - within));
            SecretBytes next = secretCopyOf(bytesOf(page));
            storeBytes(next, within, data.first(length));

            if (!canBeProgrammed(page, next)) PAL_TRY(markForErase(page / pagesPerBlock_));
            storeBytes(bytesOf(page), 0, next);
            cache_.pages[page] = PageState::Dirty;
            offset += length;
            data = data.subspan(length);
        }
        return PAL_STATUS_SUCCESS;
    }

    PalStatus flush() {
        for (uint32_t block = 0; block < cache_.mustErase.size(); ++block) {
            if (cache_.mustErase[block]) PAL_TRY(xksnFlashEraseBlock(sensor_, addressOf(block * pagesPerBlock_)));
            cache_.mustErase[block] = false;
        }
        for (uint32_t page = 0; page < cache_.pages.size(); ++page) {
            if (cache_.pages[page] == PageState::Dirty) PAL_TRY(program(page));
        }
        return PAL_STATUS_SUCCESS;
    }

    // An erase that failed may have been done in part, so its pages are read again.
    PalStatus noteErase(uint32_t offset, uint32_t length, PalStatus outcome) {
        const uint32_t first = offset / kFlashPageSize;
        const uint32_t end = first + length / kFlashPageSize;
        for (uint32_t page = first; page < end; ++page) {
            std::ranges::fill(bytesOf(page), kErasedFlashByte);
            cache_.pages[page] = outcome == PAL_STATUS_SUCCESS ? PageState::Clean : PageState::Unread;
            const bool coversBlock = page % pagesPerBlock_ == 0 && page + pagesPerBlock_ <= end;
            if (coversBlock) cache_.mustErase[page / pagesPerBlock_] = false;
        }
        return outcome;
    }

private:
    uint32_t addressOf(uint32_t page) const { return area_.offset + page * kFlashPageSize; }
    ByteSpan bytesOf(uint32_t page) { return mutableSlice(cache_.bytes, page * kFlashPageSize, kFlashPageSize); }

    PalStatus load(uint32_t offset, size_t length) {
        if (!fitsWithin(offset, length, area_.size)) return palFail(PAL_STATUS_INVALID_PARAMETER);
        for (uint32_t page = offset / kFlashPageSize; page * kFlashPageSize < offset + length; ++page) {
            if (cache_.pages[page] != PageState::Unread) continue;
            PAL_TRY(flash_.xksnFlashReadPageChecked(addressOf(page), bytesOf(page)));
            cache_.pages[page] = PageState::Clean;
        }
        return PAL_STATUS_SUCCESS;
    }

    bool canBeProgrammed(uint32_t page, ByteView next) {
        const ByteView present = bytesOf(page);
        if (!std::ranges::equal(present, next, [](uint8_t from, uint8_t to) { return (to & ~from) == 0; }))
            return false;
        // Any change to enciphered bytes makes some of their bits rise.
        return !flash_.isProtected(addressOf(page)) || xksnIsErased(present) ||
               sameBytes(present.subspan(XksnDbPages::kClearSize), next.subspan(XksnDbPages::kClearSize));
    }

    PalStatus markForErase(uint32_t block) {
        const uint32_t first = block * pagesPerBlock_;
        PAL_TRY(load(first * kFlashPageSize, pagesPerBlock_ * kFlashPageSize));
        std::fill_n(&cache_.pages[first], pagesPerBlock_, PageState::Dirty);
        cache_.mustErase[block] = true;
        return PAL_STATUS_SUCCESS;
    }

    // A blank page is left alone: enciphered, it would no longer be blank.
    PalStatus program(uint32_t page) {
        const PalStatus status = xksnIsErased(bytesOf(page))
                                     ? PAL_STATUS_SUCCESS
                                     : flash_.xksnFlashProgramPageVerified(addressOf(page), bytesOf(page));
        if (status == PAL_STATUS_SUCCESS) cache_.pages[page] = PageState::Clean;
        if (status == FSS_STATUS_VERIFY_FAILED) cache_.pages[page] = PageState::Unread;
        return status;
    }

    ScsSensor& sensor_;
    const XksnAreaRecord area_;
    XksnDbCache& cache_;
    const XksnDbPages flash_;
    const uint32_t pagesPerBlock_;
};

// scsOnDevice for a body that takes the open area.
template <class Body>
auto withDbArea(ScsSensor& sensor, SensorDevice& device, Body&& body) -> std::invoke_result_t<Body, CachedDbArea&> {
    if (!xksnDeviceAreaIsOpen(device, XksnArea::Database)) return palFail(PAL_STATUS_NULL_ARGUMENT);
    XksnFlashState& state = *device.flash.state;
    CachedDbArea area(sensor, device, state.area(XksnArea::Database), state.database);
    return body(area);
}

template <class Body>
auto onDbArea(ScsSensor& sensor, Body&& body) {
    return scsOnDevice(sensor, [&](SensorDevice& device) { return withDbArea(sensor, device, body); });
}

// The copy learns of an erase once it is over: the area may have been closed meanwhile.
PalStatus noteErase(ScsTaskLink& link, uint32_t offset, uint32_t length, PalStatus outcome) {
    return withDbArea(link.sensor(), link.device(),
                      [&](CachedDbArea& area) { return area.noteErase(offset, length, outcome); });
}

}  // namespace

void xksnDbAreaRecogniseVolumes(XksnVolumeProbe probe) { volumeProbe = probe; }

Result<XksnAreaRecord> xksnDbAreaLocate(ScsSensor& sensor) {
    return scsOnDevice(sensor, [&](SensorDevice& device) -> Result<XksnAreaRecord> {
        if (xksnDeviceAreaIsOpen(device, XksnArea::Database)) return device.flash.state->area(XksnArea::Database);
        PAL_TRY_ASSIGN(const uint32_t flashSize, xksnFlashGetSize(sensor));
        return device.usesSecureChannel() ? locateByTable(sensor, device) : locateByFirstPage(sensor, flashSize);
    });
}

Result<XksnAreaRecord> xksnDbAreaOpen(ScsSensor& sensor, SensorDevice& device) {
    PAL_TRY_ASSIGN(const XksnAreaRecord area, xksnDbAreaLocate(sensor));
    const uint32_t blockSize = device.flash.state->part.blockSize;
    if (area.size % blockSize != 0) return palFail(KSR_STATUS_PARTITION_CORRUPT);

    XksnDbCache cache{.bytes = SecretBytes(area.size),
                      .pages = std::vector(area.size / kFlashPageSize, PageState::Unread),
                      .mustErase = std::vector<bool>(area.size / blockSize)};
    if (xksnHasAreaKey(device)) {
        PAL_TRY_ASSIGN(cache.pageKey, xksnDbAreaLoadKey(sensor));
    }
    // A sensor that deciphers its own pages does so one at a time.
    if (device.securityMode != ScsSecurityMode::Mode3) PAL_TRY(CachedDbArea(sensor, device, area, cache).loadInBulk());
    device.flash.state->database = std::move(cache);
    return area;
}

PalStatus xksnDbAreaRead(ScsSensor& sensor, uint32_t offset, ByteSpan data) {
    return onDbArea(sensor, [&](CachedDbArea& area) { return area.read(offset, data); });
}

PalStatus xksnDbAreaWrite(ScsSensor& sensor, uint32_t offset, ByteView data) {
    return onDbArea(sensor, [&](CachedDbArea& area) { return area.write(offset, data); });
}

PalStatus xksnDbAreaFlush(ScsSensor& sensor) {
    return onDbArea(sensor, [](CachedDbArea& area) { return area.flush(); });
}

PalStatus xksnDbAreaEraseBlocks(ScsSensor& sensor, uint32_t offset, uint32_t length) {
    return onDbArea(sensor, [&](CachedDbArea& area) {
        if (!fitsWithin(offset, length, area.record().size)) return palFail(PAL_STATUS_INVALID_PARAMETER);
        return area.noteErase(offset, length, xksnFlashEraseRange(sensor, area.record().offset + offset, length));
    });
}

PalStatus xksnDbAreaErase(ScsSensor& sensor) {
    PAL_TRY_ASSIGN(const uint32_t size,
                   onDbArea(sensor, [](CachedDbArea& area) -> Result<uint32_t> { return area.record().size; }));
    PAL_TRY_ASSIGN(const uint32_t flashSize, xksnFlashGetSize(sensor));
    if (size == flashSize) {
        return onDbArea(sensor,
                        [&](CachedDbArea& area) { return area.noteErase(0, size, xksnFlashEraseChip(sensor)); });
    }
    // Block by block, so that other work gets its turn.
    PAL_TRY_ASSIGN(const uint32_t blockSize, xksnFlashGetBlockSize(sensor));
    for (uint32_t offset = 0; offset < size; offset += blockSize) {
        PAL_TRY(xksnDbAreaEraseBlocks(sensor, offset, blockSize));
    }
    return PAL_STATUS_SUCCESS;
}

ScsTask<PalStatus> xksnTaskDbAreaErase(ScsTaskLink& link) {
    PAL_CO_TRY_ASSIGN(const XksnAreaRecord record,
                      withDbArea(link.sensor(), link.device(),
                                 [](CachedDbArea& area) -> Result<XksnAreaRecord> { return area.record(); }));
    PAL_CO_TRY_ASSIGN(const uint32_t flashSize, co_await xksnTaskFlashGetSize(link));
    if (record.size == flashSize) {
        const PalStatus erased = co_await xksnTaskFlashEraseChip(link);
        co_return noteErase(link, 0, record.size, erased);
    }
    PAL_CO_TRY_ASSIGN(const uint32_t blockSize, co_await xksnTaskFlashGetBlockSize(link));
    for (uint32_t offset = 0; offset < record.size; offset += blockSize) {
        const PalStatus erased = co_await xksnTaskFlashEraseRange(link, record.offset + offset, blockSize);
        PAL_CO_TRY(noteErase(link, offset, blockSize, erased));
    }
    co_return PAL_STATUS_SUCCESS;
}

void xksnDbAreaForget(SensorDevice& device) {
    ++device.flash.databaseUpsets;
    if (!device.flash.state) return;
    XksnDbCache& cache = device.flash.state->database;
    std::ranges::fill(cache.pages, PageState::Unread);
    cache.mustErase.assign(cache.mustErase.size(), false);
}

}  // namespace ksr
