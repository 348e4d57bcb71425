// A host file that behaves as a 4 MB flash chip, for a database that is kept on the host.
//
// The whole image is in memory, so reading costs no file access. Changes reach the file at a flush, which writes the
// changed ranges in the order in which they were made and then syncs.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "pal/bytes.h"
#include "pal/os/durable_file.h"
#include "pal/result.h"

namespace ksr {

inline constexpr uint32_t kPalFssFileSize = 0x400000;
inline constexpr uint32_t kPalFssSectorSize = 0x10000;

// One thread at a time. Destroying it closes the file without a flush.
struct PalFssFile {
    struct Range {
        uint32_t begin;
        uint32_t end;
    };

    std::unique_ptr<DurableFile> file;
    Bytes image;
    std::vector<Range> unsynced;
};

// What follows the "//" of "scheme://rest". PAL_STATUS_BAD_LOCATOR unless "//" comes right after the first ':'.
Result<std::string_view> palLocatorRest(std::string_view locator);

// Opens the file that the locator names; a missing or empty one becomes an erased chip. PAL_STATUS_OPEN_FAILED also
// when it is open elsewhere. A file that is too short is PAL_STATUS_READ_FAILED, and is left as it is.
Result<PalFssFile> palFssFileOpen(std::string_view locator);

// A range that leaves the chip is PAL_STATUS_INVALID_PARAMETER, and nothing is done.
PalStatus palFssFileRead(const PalFssFile& file, uint32_t offset, ByteSpan bytes);
PalStatus palFssFileWrite(PalFssFile& file, uint32_t offset, ByteView bytes);
// Starts at the sector that holds the offset.
PalStatus palFssFileEraseSectors(PalFssFile& file, uint32_t offset, uint32_t count);
PalStatus palFssFileEraseAll(PalFssFile& file);

// After PAL_STATUS_WRITE_FAILED the changes are kept, and the next flush tries all of them again.
PalStatus palFssFileFlush(PalFssFile& file);
// Closes the file, and reports the last flush.
PalStatus palFssFileClose(PalFssFile file);

}  // namespace ksr
