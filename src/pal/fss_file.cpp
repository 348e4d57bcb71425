/*
 * Keeps a flash chip's contents in memory and carries changes to a host file. Opening finds or
 * creates the file and loads the image; reads then touch only the image, while writes and erases
 * change it and note the range in `unsynced`. A flush writes those ranges from the image, syncs,
 * and only then forgets them. A change that is not flushed is lost when the object goes.
 */
#include "pal/fss_file.h"

#include <string>

namespace ksr {
namespace {

constexpr uint8_t kErased = 0xFF;
// A change that starts this soon after the previous one goes to the file in the same write.
constexpr uint32_t kLongestGap = 256;

PalStatus checkRange(uint64_t offset, uint64_t length) {
    const bool inside = offset + length > 0 && fitsWithin(offset, length, kPalFssFileSize);
    return inside ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_INVALID_PARAMETER);
}

void noteChange(PalFssFile& file, uint32_t begin, uint32_t end) {
    PalFssFile::Range* const last = file.unsynced.empty() ? nullptr : &file.unsynced.back();
    // Only the latest range can grow, which keeps the ranges in the order of the changes. With a
    // last range of 0x100 to 0x200, a change at 0x300 still joins it and one at 0x301 starts a new
    // range. The gap between is written from the image as well.
    if (last && begin >= last->begin && begin <= last->end + kLongestGap) {
        last->end = std::max(last->end, end);
    } else {
        file.unsynced.push_back({begin, end});
    }
}

Result<std::unique_ptr<DurableFile>> openOrCreate(const std::string& path, ByteView erasedImage) {
    auto file = DurableFile::open(path);
    if (file.status() != PAL_STATUS_NOT_FOUND) return file;
    // Its status is kept until the second open has had its say, and is reported only if there is
    // still no file.
    const PalStatus created = DurableFile::create(path, erasedImage);
    // Losing a race to create it is no failure: the winner's file will do.
    file = DurableFile::open(path);
    if (file.status() != PAL_STATUS_NOT_FOUND) return file;
    return palFail(created == PAL_STATUS_SUCCESS ? PAL_STATUS_OPEN_FAILED : created);
}

// Expects an image that is already erased: for an empty file, that image is what gets written.
PalStatus palFssFileLoadImage(PalFssFile& file) {
    PAL_TRY_ASSIGN(const size_t length, file.file->readFromStart(file.image));
    if (length == kPalFssFileSize) return PAL_STATUS_SUCCESS;
    if (length > 0) return palFail(PAL_STATUS_READ_FAILED);

    // An empty file is filled where it is, to keep the access rights that its maker gave it.
    noteChange(file, 0, kPalFssFileSize);
    const PalStatus status = palFssFileFlush(file);
    // Without this, a half-filled file would be refused as too short at the next open. Emptied, it
    // is simply filled again.
    if (status != PAL_STATUS_SUCCESS) palTolerate(file.file->makeEmpty());
    return status;
}

}  // namespace

Result<std::string_view> palLocatorRest(std::string_view locator) {
    constexpr std::string_view kSeparator = "://";
    const std::string_view tail = locator.substr(std::min(locator.find(':'), locator.size()));
    if (!tail.starts_with(kSeparator)) return palFail(PAL_STATUS_BAD_LOCATOR);
    return tail.substr(kSeparator.size());
}

Result<PalFssFile> palFssFileOpen(std::string_view locator) {
    PAL_TRY_ASSIGN(const std::string_view path, palLocatorRest(locator));
    PalFssFile file{.image = Bytes(kPalFssFileSize, kErased)};
    PAL_TRY_ASSIGN(file.file, openOrCreate(std::string(path), file.image));
    PAL_TRY(palFssFileLoadImage(file));
    return file;
}

PalStatus palFssFileRead(const PalFssFile& file, uint32_t offset, ByteSpan bytes) {
    PAL_TRY(checkRange(offset, bytes.size()));
    storeBytes(bytes, 0, slice(file.image, offset, bytes.size()));
    return PAL_STATUS_SUCCESS;
}

PalStatus palFssFileWrite(PalFssFile& file, uint32_t offset, ByteView bytes) {
    PAL_TRY(checkRange(offset, bytes.size()));
    noteChange(file, offset, offset + static_cast<uint32_t>(bytes.size()));
    storeBytes(file.image, offset, bytes);
    return PAL_STATUS_SUCCESS;
}

PalStatus palFssFileEraseSectors(PalFssFile& file, uint32_t offset, uint32_t count) {
    const uint32_t begin = offset - offset % kPalFssSectorSize;
    // Multiplied in 64 bits, because a count of 0x10000 would wrap to 0 in 32 and pass. Offset
    // 0x12345 with a count of 2 erases 0x10000 up to 0x30000.
    if (!fitsWithin(begin, uint64_t{count} * kPalFssSectorSize, kPalFssFileSize)) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    const uint32_t length = count * kPalFssSectorSize;
    noteChange(file, begin, begin + length);
    std::ranges::fill(mutableSlice(file.image, begin, length), kErased);
    return PAL_STATUS_SUCCESS;
}

PalStatus palFssFileEraseAll(PalFssFile& file) {
    return palFssFileEraseSectors(file, 0, kPalFssFileSize / kPalFssSectorSize);
}

PalStatus palFssFileFlush(PalFssFile& file) {
    if (file.unsynced.empty()) return PAL_STATUS_SUCCESS;
    for (const auto [begin, end] : file.unsynced)
        PAL_TRY(file.file->write(begin, slice(file.image, begin, end - begin)));
    PAL_TRY(file.file->sync());
    // Reached only after the sync, so an early return above leaves every range to be written
    // again.
    file.unsynced.clear();
    return PAL_STATUS_SUCCESS;
}

PalStatus palFssFileClose(PalFssFile file) { return palFssFileFlush(file); }

}  // namespace ksr
