// Files and directories of a mounted volume.
//
// A path is up to 8 names of up to 12 characters, joined by '/'; the first is the root's. Any function that takes one
// can fail as FssTree::resolve does, and with FSS_STATUS_NOT_FOUND where the entry must exist.
#pragma once

#include "dss/fss/volume.h"

namespace ksr {

// A directory that has this many refuses another with FSS_STATUS_VOLUME_FULL.
inline constexpr size_t kFssMostEntries = 199;

enum class FssOpenMode { Read, Write };

// A file is read or replaced as a whole. What is written stays in memory until fssFclose, so a writer that is dropped
// changes nothing. Its volume must outlive it; the members are for files.cpp.
struct FssOpenFile {
    FssVolume* volume;
    FssOpenSlots::Slot slot;
    FssOpenMode mode;
    std::string path;
    Bytes content;
    size_t position = 0;
};

struct FssDirEntry {
    FssPageKind kind;
    std::string name;
};

// The entries that a directory had when it was opened, oldest first. It may outlive its volume.
struct FssOpenDir {
    FssOpenSlots::Slot slot;
    std::vector<FssDirEntry> entries;
    size_t position = 0;
};

// With its attribute bytes, if it is to have any. FSS_STATUS_EXISTS or FSS_STATUS_VOLUME_FULL.
PalStatus fssMkdir(FssVolume& volume, std::string_view path, ByteView attributes = {});

// FSS_STATUS_BAD_NAME for what is not a file, FSS_STATUS_FILE_OPEN, FSS_STATUS_TOO_MANY_OPEN, FSS_STATUS_NO_ROOT;
// FSS_STATUS_BAD_CHECK when a file that is opened for reading is damaged.
Result<FssOpenFile> fssOpenFile(FssVolume& volume, std::string_view path, FssOpenMode mode);

// The next bytes, valid while the file is open. FSS_STATUS_SHORT_READ, and nothing is taken, when fewer are left.
Result<ByteView> fssRead(FssOpenFile& file, size_t count);
inline bool fssEndOfFile(const FssOpenFile& file) { return file.position == file.content.size(); }
PalStatus fssWrite(FssOpenFile& file, ByteView bytes);

// Commits what a writer wrote. After a failure the file has all of its old content or all of the new.
PalStatus fssFclose(FssOpenFile file);

// Removes a file or an empty directory. FSS_STATUS_NOT_EMPTY or FSS_STATUS_FILE_OPEN.
PalStatus fssRemove(FssVolume& volume, std::string_view path);

// FSS_STATUS_TOO_MANY_OPEN.
Result<FssOpenDir> fssOpenDir(FssVolume& volume, std::string_view path);
// Null at the end.
const FssDirEntry* fssReadDir(FssOpenDir& listing);

// The size that the entry records: a file's length.
Result<uint32_t> fssStat(FssVolume& volume, std::string_view path);

// Up to 192 bytes that a directory carries. They read 0xFF until they are written, which can be done once.
// Where the flash enciphers its pages, writing them later than fssMkdir rewrites a block, and a power cut may lose
// that.
Result<Bytes> fssDirAttributeRead(FssVolume& volume, std::string_view path, size_t length);
PalStatus fssDirAttributeWrite(FssVolume& volume, std::string_view path, ByteView bytes);

}  // namespace ksr
