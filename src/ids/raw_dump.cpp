/*
 * Collects lines in a bitmap file or in memory, and completes the bitmap on close(). Appending and
 * prepending both come down to insert(), which pushes later rows back.
 */
#include "ids/raw_dump.h"

#include "core/bitmap.h"
#include "fcl/utility.h"

namespace ksr {

Result<RawDump> RawDump::open(std::string path, uint32_t width, Medium medium) {
    RawDump dump(std::move(path), width);
    if (medium == Medium::Memory) return dump;
    dump.file_ = palFileOpen(dump.path_, "wb+");
    if (!dump.file_) return palFail(PAL_STATUS_OPEN_FAILED);
    // Holds the header's place with 0 rows; close() writes the true count over it.
    PAL_TRY(fclFileWriteAt(dump.file_.get(), 0, ksrBmpHeader(0, width)));
    return dump;
}

PalStatus RawDump::insert(uint32_t row, ByteView lines) {
    if (file_) {
        // A bitmap of `row` rows ends where the next row begins, so its size serves as the offset.
        PAL_TRY(fclFileInsert(file_.get(), static_cast<uint32_t>(ksrBmpSize(row, width_)), ksrBmpRows(lines, width_)));
    } else {
        if (!fitsWithin(memory_.size(), lines.size(), kMemoryCapacity)) return palFail(PAL_STATUS_OUT_OF_MEMORY);
        memory_.insert(memory_.begin() + static_cast<ptrdiff_t>(row * width_), lines.begin(), lines.end());
    }
    // Counted only after a successful insert: 300 bytes at width 100 add 3 rows.
    rows_ += static_cast<uint32_t>(lines.size() / width_);
    return PAL_STATUS_SUCCESS;
}

PalStatus RawDump::close() {
    if (!file_) return ksrRawSaveBmp(memory_, width_, path_);
    const PalStatus header = fclFileWriteAt(file_.get(), 0, ksrBmpHeader(rows_, width_));
    const PalStatus closed = palFileClose(std::move(file_));
    if (rows_ == 0) palFileRemove(path_);
    return firstFailure(header, closed);
}

}  // namespace ksr
