// Small tools around capture files. Any thread.
#pragma once

#include "core/image.h"
#include "pal/file.h"

namespace ksr {

// With ".qcf" behind it, unless it has that anywhere.
std::string fclNameWithExtension(std::string_view name);

// For files that are open for update. They leave the position anywhere, and fail with PAL_STATUS_READ_FAILED or
// PAL_STATUS_WRITE_FAILED; no file grows beyond 2 GB. PAL_STATUS_INVALID_PARAMETER for an insertion behind the end.
Result<uint32_t> fclFileSize(std::FILE* file);
PalStatus fclFileWriteAt(std::FILE* file, uint32_t offset, ByteView data);
PalStatus fclFileInsert(std::FILE* file, uint32_t offset, ByteView data);

PalStatus fclImageSaveBmp(const std::string& path, const KsrImage& image);

// Four-bit pixels as eight-bit ones, the high half of each byte first.
Bytes fclUnpackNibbles(ByteView packed);

}  // namespace ksr
