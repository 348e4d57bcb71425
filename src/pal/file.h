// Files, by paths in the 8-bit text that callers and settings give. For streams and std::filesystem, turn such a path
// into a std::filesystem::path with palPathOf. Any thread.
#pragma once

#include <cstdio>
#include <functional>

#include "pal/os/code_page.h"

namespace ksr {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using PalFile = std::unique_ptr<std::FILE, FileCloser>;

// As std::fopen; empty on failure. Closing flushes: after writing, ask palFileClose whether that worked.
PalFile palFileOpen(const std::string& path, const char* mode);
PalStatus palFileClose(PalFile file);

// PAL_STATUS_OPEN_FAILED or PAL_STATUS_READ_FAILED; PAL_STATUS_SIZE_MISMATCH for a file that is larger than `limit`.
Result<Bytes> palFileReadAll(const std::string& path, size_t limit = SIZE_MAX);
// PAL_STATUS_OPEN_FAILED or PAL_STATUS_WRITE_FAILED.
PalStatus palFileWriteAll(const std::string& path, ByteView data);
PalStatus palFileAppend(const std::string& path, ByteView data);

bool palFileRemove(const std::string& path);

// Visits each file in a folder or below it whose name ends in `suffix`, in any case. Links to folders are not followed.
// A folder that cannot be listed is named on the standard error stream.
void palDirWalk(const std::string& folder, std::string_view suffix,
                const std::function<void(const std::string&)>& visit);

}  // namespace ksr
