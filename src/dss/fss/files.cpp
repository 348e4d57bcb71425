/*
 * Creates, reads, replaces and removes the files and directories of a mounted volume by path.
 * Paths are resolved in the volume's tree, and changes to the medium run inside fssChange, once
 * space is reserved or the volume is settled. A writer gathers its content in memory, and closing
 * it stores that as a new generation: the pages are programmed, the first is committed, the tree
 * is pointed at them, and the old pages are marked obsolete last. Stopped at any step, this leaves
 * a committed generation to be found.
 */
#include "dss/fss/files.h"

#include "dss/fss/change.h"

namespace ksr {
namespace {

constexpr FssNodeId kNoNodeYet = 0;  // a new file gets its id when it is committed

// A volume that can no longer be written can still be read, so here a failure to settle is not passed on.
Result<FssPlace> fssResolvePath(FssVolume& volume, std::string_view path) {
    if (!fssIsMounted(volume)) return palFail(PAL_STATUS_FAILED);
    palTolerate(fssSettle(volume));
    return volume.tree.resolve(path);
}

// The node belongs to the volume's tree, so the pointer must not be used once the node is removed.
Result<FssTreeNode*> findNode(FssVolume& volume, std::string_view path) {
    PAL_TRY_ASSIGN(const FssPlace place, fssResolvePath(volume, path));
    if (!place.node) return FSS_STATUS_NOT_FOUND;
    return place.node;
}

std::vector<FssDirEntry> visibleEntries(FssTree& tree, const FssTreeNode& directory) {
    std::vector<FssDirEntry> entries;
    for (const FssNodeId id : directory.children) {
        const FssTreeNode& child = *tree.find(id);
        // The system file is left out here, so it neither shows in a listing nor counts towards
        // kFssMostEntries.
        if (child.kind != FssPageKind::SystemFile) entries.push_back({child.kind, child.name});
    }
    return entries;
}

// The entry that would take an empty place.
Result<FssEntry> newEntry(FssTree& tree, const FssPlace& place, FssPageKind kind) {
    if (place.parent && visibleEntries(tree, *place.parent).size() >= kFssMostEntries) {
        return palFail(FSS_STATUS_VOLUME_FULL);
    }
    // Without a parent the entry would be the root itself, which must be a directory.
    if (!place.parent && kind != FssPageKind::Directory) return palFail(FSS_STATUS_NO_ROOT);
    // A page tells a file from the system file by this name.
    if (kind == FssPageKind::FileFirst && place.name == kFssSysfileName) return palFail(FSS_STATUS_BAD_NAME);
    PAL_TRY_ASSIGN(const FssNodeId id, tree.takeId());
    // The root gets its own id as parent, by which a scan knows it. Generation 0 is a start value:
    // a file's first page carries 1, for storeGeneration counts up before it writes.
    return FssEntry{kind, 0, id, place.parent ? place.parent->id : id, place.name};
}

Result<std::vector<uint32_t>> writeAndCommit(FssBlocks& blocks, const FssEntry& entry, ByteView content) {
    std::vector<uint32_t> pages(fssPagesFor(content.size()));
    for (size_t sequence = 0; sequence < pages.size(); ++sequence) {
        PAL_TRY_ASSIGN(pages[sequence], blocks.programPage(fssBuildPage(entry, content, sequence)));
    }
    // Only the first page is committed, and only after the rest are programmed. If programming
    // stops earlier, a scan finds no committed entry and does not take the pages for a file.
    const PalStatus committed = blocks.commitPage(pages.front());
    if (committed == PAL_STATUS_SUCCESS) return pages;
    // The commit may have landed all the same, on a page that the device does not vouch for.
    palTolerate(blocks.discardPage(pages.front()));
    return palFail(committed);
}

PalStatus markObsolete(FssBlocks& blocks, std::span<const uint32_t> pages) {
    for (const uint32_t address : pages) PAL_TRY(blocks.markPageObsolete(address));
    return PAL_STATUS_SUCCESS;
}

PalStatus storeGeneration(FssVolume& volume, FssEntry entry, ByteView content) {
    // The number wraps from 255 to 0. A scan still takes 0 as newer, because it compares the
    // difference as a signed byte: 0 - 255 becomes 1.
    ++entry.generation;
    PAL_TRY_ASSIGN(std::vector<uint32_t> pages, writeAndCommit(volume.blocks, entry, content));
    // A new file joins the tree only after its commit, so a failed write leaves no node behind. It
    // has no pages yet, so nothing is marked obsolete below.
    if (!volume.tree.find(entry.id)) volume.tree.add({entry});
    FssTreeNode& node = *volume.tree.find(entry.id);
    node.generation = entry.generation;
    // Until the old pages are marked, both generations may be on the medium, and a scan keeps the
    // newer. A failure here comes after the tree has already taken the new pages.
    return markObsolete(volume.blocks, std::exchange(node.pages, std::move(pages)));
}

PalStatus checkIsFile(const FssTreeNode& node) {
    return node.kind == FssPageKind::FileFirst ? PAL_STATUS_SUCCESS : palFail(FSS_STATUS_BAD_NAME);
}

Result<FssEntry> entryToWrite(FssTree& tree, const FssPlace& place) {
    if (!place.node) return newEntry(tree, place, FssPageKind::FileFirst);
    PAL_TRY(checkIsFile(*place.node));
    // Copies id, generation, parent and name without the page list, so the new content replaces
    // the same node.
    return FssEntry(*place.node);
}

Result<uint32_t> attributesOf(FssVolume& volume, std::string_view path, size_t length) {
    PAL_TRY_ASSIGN(const FssTreeNode* node, findNode(volume, path));
    if (node->kind != FssPageKind::Directory || !fitsWithin(kFssAttributesAt, length, kFssPageSize)) {
        return palFail(PAL_STATUS_INVALID_PARAMETER);
    }
    return node->pages.front() + kFssAttributesAt;
}

}  // namespace

PalStatus fssMkdir(FssVolume& volume, std::string_view path, ByteView attributes) {
    // The attributes start at byte 64 of the entry page and must end within it, so a directory
    // always takes one page.
    if (!fitsWithin(kFssAttributesAt, attributes.size(), kFssPageSize)) return palFail(PAL_STATUS_INVALID_PARAMETER);
    PAL_TRY(fssReserveSpace(volume, kFssPageSize));
    PAL_TRY_ASSIGN(const FssPlace place, volume.tree.resolve(path));
    if (place.node) return palFail(FSS_STATUS_EXISTS);
    PAL_TRY_ASSIGN(const FssEntry entry, newEntry(volume.tree, place, FssPageKind::Directory));
    return fssChange(volume, [&] {
        FssTreeNode node{entry};
        PAL_TRY_ASSIGN(node.pages, writeAndCommit(volume.blocks, entry, attributes));
        // The page was written with generation 0, but the tree holds 1, just as a scan sets it for
        // a directory.
        ++node.generation;
        volume.tree.add(std::move(node));
        return PAL_STATUS_SUCCESS;
    });
}

Result<FssOpenFile> fssOpenFile(FssVolume& volume, std::string_view path, FssOpenMode mode) {
    PAL_TRY_ASSIGN(const FssPlace place, fssResolvePath(volume, path));
    FssOpenFile file{.volume = &volume, .mode = mode, .path = std::string(path)};
    if (!place.node) {
        if (mode == FssOpenMode::Read) return palFail(FSS_STATUS_NOT_FOUND);
        if (!place.parent) return palFail(FSS_STATUS_NO_ROOT);
        // A new file has no id to be found open by, so two writers may hold the same new path. The
        // one that closes second finds the first one's node and stores the next generation over
        // it.
        PAL_TRY_ASSIGN(file.slot, volume.openFiles.take(kNoNodeYet));
        return file;
    }

    PAL_TRY(checkIsFile(*place.node));
    if (volume.openFiles.isOpen(place.node->id)) return palFail(FSS_STATUS_FILE_OPEN);
    PAL_TRY_ASSIGN(file.slot, volume.openFiles.take(place.node->id));
    if (mode == FssOpenMode::Read) {
        // The whole content is read now, so fssRead only hands out parts of it.
        PAL_TRY_ASSIGN(file.content, fssReadContent(volume, *place.node));
    }
    return file;
}

Result<ByteView> fssRead(FssOpenFile& file, size_t count) {
    if (file.mode != FssOpenMode::Read) return palFail(FSS_STATUS_BAD_MODE);
    if (!fitsWithin(file.position, count, file.content.size())) return palFail(FSS_STATUS_SHORT_READ);
    file.position += count;
    // The view starts where the position was before: from 10, a read of 4 moves it to 14 and
    // returns bytes 10 to 13.
    return slice(file.content, file.position - count, count);
}

PalStatus fssWrite(FssOpenFile& file, ByteView bytes) {
    if (file.mode != FssOpenMode::Write) return palFail(FSS_STATUS_BAD_MODE);
    file.content.insert(file.content.end(), bytes.begin(), bytes.end());
    return PAL_STATUS_SUCCESS;
}

PalStatus fssFclose(FssOpenFile file) {
    if (file.mode == FssOpenMode::Read) return PAL_STATUS_SUCCESS;
    FssVolume& volume = *file.volume;
    // Counted in whole pages; an empty file still needs one for its entry.
    PAL_TRY(fssReserveSpace(volume, uint64_t{fssPagesFor(file.content.size())} * kFssPageSize));

    // The tree may have changed since the file was opened.
    PAL_TRY_ASSIGN(const FssPlace place, volume.tree.resolve(file.path));
    PAL_TRY_ASSIGN(const FssEntry entry, entryToWrite(volume.tree, place));
    return fssChange(volume, [&] { return storeGeneration(volume, entry, file.content); });
}

PalStatus fssRemove(FssVolume& volume, std::string_view path) {
    // Unlike a lookup, a removal must write, so a failure to settle ends it here.
    PAL_TRY(fssSettle(volume));
    const FssTreeNode* const node = findNode(volume, path).valueOr(nullptr);
    if (!node) return palFail(FSS_STATUS_NOT_FOUND);
    if (!visibleEntries(volume.tree, *node).empty()) return palFail(FSS_STATUS_NOT_EMPTY);
    if (node->kind == FssPageKind::SystemFile) return palFail(PAL_STATUS_INVALID_PARAMETER);
    if (volume.openFiles.isOpen(node->id)) return palFail(FSS_STATUS_FILE_OPEN);

    return fssChange(volume, [&] {
        // The entry page goes first and alone, so that no file is ever found without its end.
        const std::vector<uint32_t> pages = node->pages;
        PAL_TRY(volume.blocks.markPageObsolete(pages.front()));
        // The entry's mark is flushed before any other page is marked. If the rest is cut off, the
        // pages left over have no entry, and a scan treats them as orphans.
        PAL_TRY(volume.device->flush());
        // This ends the node, which is why its pages were copied first.
        volume.tree.remove(node->id);
        return markObsolete(volume.blocks, std::span(pages).subspan(1));
    });
}

Result<FssOpenDir> fssOpenDir(FssVolume& volume, std::string_view path) {
    PAL_TRY_ASSIGN(const FssTreeNode* node, findNode(volume, path));
    PAL_TRY_ASSIGN(FssOpenSlots::Slot slot, volume.openDirs.take(node->id));
    return FssOpenDir{std::move(slot), visibleEntries(volume.tree, *node)};
}

// The pointer leads into the listing's own entries and is good only while they are. At the end the
// position stays put, so further calls return null again.
const FssDirEntry* fssReadDir(FssOpenDir& listing) {
    return listing.position < listing.entries.size() ? &listing.entries[listing.position++] : nullptr;
}

Result<uint32_t> fssStat(FssVolume& volume, std::string_view path) {
    const Result<FssTreeNode*> node = findNode(volume, path);
    // Under a missing parent or a malformed name nothing can exist, so the caller gets the same
    // answer as for a missing entry.
    if (node.status() == FSS_STATUS_NO_PARENT || node.status() == FSS_STATUS_BAD_NAME) return FSS_STATUS_NOT_FOUND;
    if (!node.ok()) return node.status();
    // The size is taken from the entry page on the medium; a directory's page records 0xFFFF
    // there.
    PAL_TRY_ASSIGN(const FssPage page, fssReadSoundPage(volume, (*node)->pages.front()));
    return fssReadPageInfo(page).size;
}

Result<Bytes> fssDirAttributeRead(FssVolume& volume, std::string_view path, size_t length) {
    PAL_TRY_ASSIGN(const uint32_t address, attributesOf(volume, path, length));
    Bytes bytes(length);
    PAL_TRY(volume.device->read(address, bytes));
    return bytes;
}

PalStatus fssDirAttributeWrite(FssVolume& volume, std::string_view path, ByteView bytes) {
    PAL_TRY(fssSettle(volume));
    PAL_TRY_ASSIGN(const uint32_t address, attributesOf(volume, path, bytes.size()));
    // The directory's check value leaves the attributes out, so they can be written in place
    // without a new generation or a new check.
    return fssChange(volume, [&] { return volume.device->write(address, bytes); });
}

}  // namespace ksr
