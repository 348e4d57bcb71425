/*
 * Reads, writes, deletes and walks files. Both whole-file writers share one helper, which reports
 * success only after the close, since buffered bytes may not reach the system before that. Reading
 * grows its buffer chunk by chunk until the stream ends, and the folder walk calls itself for each
 * subfolder.
 */
#include "pal/file.h"

namespace ksr {
namespace {

PalStatus writeInMode(const std::string& path, const char* mode, ByteView data) {
    PalFile file = palFileOpen(path, mode);
    if (!file) return palFail(PAL_STATUS_OPEN_FAILED);
    // All the data counts as one item, so the answer is 1 or 0. Empty data skips the call, because
    // fwrite returns 0 for it.
    if (!data.empty() && std::fwrite(data.data(), data.size(), 1, file.get()) != 1)
        return palFail(PAL_STATUS_WRITE_FAILED);
    return palFileClose(std::move(file));
}

}  // namespace

PalFile palFileOpen(const std::string& path, const char* mode) { return PalFile(std::fopen(path.c_str(), mode)); }

PalStatus palFileClose(PalFile file) {
    // Released first, or the deleter would close the stream a second time.
    return file && std::fclose(file.release()) == 0 ? PAL_STATUS_SUCCESS : palFail(PAL_STATUS_WRITE_FAILED);
}

Result<Bytes> palFileReadAll(const std::string& path, size_t limit) {
    constexpr size_t kChunkSize = 64 * 1024;
    const PalFile file = palFileOpen(path, "rb");
    if (!file) return palFail(PAL_STATUS_OPEN_FAILED);
    Bytes data;
    while (!std::feof(file.get())) {
        const size_t filled = data.size();
        data.resize(filled + kChunkSize);
        data.resize(filled + std::fread(&data[filled], 1, kChunkSize, file.get()));
        if (std::ferror(file.get())) return palFail(PAL_STATUS_READ_FAILED);
        // Tested after each chunk, so at most one chunk beyond the limit is ever held.
        if (data.size() > limit) return palFail(PAL_STATUS_SIZE_MISMATCH);
    }
    return data;
}

PalStatus palFileWriteAll(const std::string& path, ByteView data) { return writeInMode(path, "wb", data); }
PalStatus palFileAppend(const std::string& path, ByteView data) { return writeInMode(path, "ab", data); }

bool palFileRemove(const std::string& path) { return std::remove(path.c_str()) == 0; }

void palDirWalk(const std::string& folder, std::string_view suffix,
                const std::function<void(const std::string&)>& visit) {
    std::error_code error;
    const std::filesystem::directory_iterator entries(palPathOf(folder), error);
    if (error) std::fprintf(stderr, "cannot open directory: %s\n", folder.c_str());
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string path = palPathText(entry.path());
        // is_directory follows links, so a link to a folder gets as far as the second test and is
        // dropped there. A link to a file is visited.
        if (!entry.is_directory(error)) {
            if (palStrIEndsWith(palPathText(entry.path().filename()), suffix)) visit(path);
        } else if (!entry.is_symlink(error)) {
            palDirWalk(path, suffix, visit);
        }
    }
}

}  // namespace ksr
