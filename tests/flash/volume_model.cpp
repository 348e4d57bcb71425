/*
 * Reads a volume into a map from path to bytes, and makes random changes whose outcome the same
 * kind of map predicts. `RandomWorkload::step` works on a copy of the model, which `attempt` edits
 * along with the volume and which replaces the model only on success. The page counts let callers
 * work out how much space a content should leave.
 */
#include "tests/flash/volume_model.h"

namespace ksr::test {
namespace {

// The first page holds up to 224 bytes, and a larger file takes one more page for each 240 bytes
// begun: 224 gives 1, 225 and 464 give 2, 465 gives 3.
size_t pagesOfFile(size_t size) { return size <= 224 ? 1 : 2 + (size - 225) / 240; }

PalStatus readDirectory(FssVolume& volume, const std::string& path, VolumeContent& content) {
    // Naming the path creates an entry without a value, which is how a directory is marked.
    content[path];
    PAL_TRY_ASSIGN(const FssOpenDir listing, fssOpenDir(volume, path));
    for (const FssDirEntry& entry : listing.entries) {
        const std::string child = path + "/" + entry.name;
        // A name listed twice is reported, where the map alone would hide it.
        if (content.contains(child)) return FSS_STATUS_EXISTS;
        if (entry.kind == FssPageKind::Directory) {
            PAL_TRY(readDirectory(volume, child, content));
        } else {
            PAL_TRY_ASSIGN(content[child], readFile(volume, child));
        }
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace

PalStatus writeFile(FssVolume& volume, std::string_view path, ByteView content) {
    PAL_TRY_ASSIGN(FssOpenFile file, fssOpenFile(volume, path, FssOpenMode::Write));
    PAL_TRY(fssWrite(file, content));
    return fssFclose(std::move(file));
}

Result<Bytes> readFile(FssVolume& volume, std::string_view path) {
    PAL_TRY_ASSIGN(const uint32_t size, fssStat(volume, path));
    PAL_TRY_ASSIGN(FssOpenFile file, fssOpenFile(volume, path, FssOpenMode::Read));
    PAL_TRY_ASSIGN(const ByteView content, fssRead(file, size));
    return copyOf(content);
}

Result<VolumeContent> readEverything(FssVolume& volume) {
    VolumeContent content;
    // A missing root counts as an empty volume. Any other outcome goes on to the directory read.
    if (fssStat(volume, kRoot).status() != FSS_STATUS_NOT_FOUND) PAL_TRY(readDirectory(volume, kRoot, content));
    return content;
}

Bytes randomBytes(std::mt19937& random, size_t size) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    return bytes;
}

size_t pagesOf(const VolumeContent& content) {
    size_t pages = 0;
    for (const auto& [path, bytes] : content) pages += bytes ? pagesOfFile(bytes->size()) : 1;
    return pages;
}

size_t capacityOf(const FssVolume& volume) {
    const FssGeometry& geometry = volume.blocks.geometry();
    // At least one block is held back, even if none is reserved, and one page in each block. With
    // 16 blocks of 16 pages and 2 reserved, that leaves 14 * 15 = 210.
    return (geometry.blockCount - std::max(geometry.reservedBlocks, 1u)) * (geometry.pagesPerBlock() - 1);
}

PalStatus RandomWorkload::step(FssVolume& volume) {
    attempted_ = model_;
    PAL_TRY(attempt(volume));
    model_ = attempted_;
    return PAL_STATUS_SUCCESS;
}

PalStatus RandomWorkload::attempt(FssVolume& volume) {
    const std::string directory = std::string(kRoot) + "/d" + std::to_string(random_() % 3);
    // The root comes first, and a missing directory is all that this step creates, so files are
    // only written where their parents exist.
    for (const std::string& path : {std::string(kRoot), directory}) {
        if (model_.contains(path)) continue;
        attempted_[path];
        pagesAskedFor_ = 1;
        return fssMkdir(volume, path);
    }

    const std::string file = directory + "/f" + std::to_string(random_() % namesEach_);
    // Paths are sorted, so the directory's first child, if it has one, comes right after it.
    const auto next = model_.upper_bound(directory);
    const bool empty = next == model_.end() || !next->first.starts_with(directory);
    if ((empty || model_.contains(file)) && random_() % 3 == 0) {
        attempted_.erase(empty ? directory : file);
        pagesAskedFor_ = 0;
        return fssRemove(volume, empty ? directory : file);
    }
    // A quarter of the files stay below 300 bytes, around the step from one page to two.
    // `longestFile_` must not be zero.
    const Bytes content = randomBytes(random_, random_() % 4 == 0 ? random_() % 300 : random_() % longestFile_);
    attempted_[file] = content;
    pagesAskedFor_ = pagesOfFile(content.size());
    return writeFile(volume, file, content);
}

}  // namespace ksr::test
