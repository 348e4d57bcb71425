/*
 * Saves the tree and the block table as a file in system blocks, and takes that file out of use
 * again. A save enters the file in the tree, because the snapshot lists it too, and measures the
 * result. It then makes room, allocates pages, encodes, programs them and writes the locators
 * last, so that a cut before the end leaves no file to find. Removal begins with the locators and
 * ends with the tree's node.
 */
#include "dss/fss/change.h"
#include "dss/fss/sysfile.h"

namespace ksr {
namespace {

void putEntry(ByteWriter& writer, const FssTreeNode& node) {
    fssPutName(writer, node.name);
    writer.u8(0).u16(node.id).u16(node.parent).u8(static_cast<uint8_t>(node.kind)).u8(node.generation);
    // takeEntry refuses a page count of zero, so a node without pages gets one address of 0. The
    // file's own entry is written this way, and fssLoadSysfile puts the real addresses in its
    // place.
    if (node.pages.empty()) {
        writer.u32(1).u32(0);
        return;
    }
    writer.u32(static_cast<uint32_t>(node.pages.size()));
    for (const uint32_t address : node.pages) writer.u32(address);
}

// The file describes the blocks as they were before it took `ownPages`, and names the block that received data
// pages until then. Its length does not depend on either.
Bytes encodeSnapshot(FssVolume& volume, const std::vector<uint32_t>& ownPages, std::optional<size_t> dataBlock) {
    FssBlocks& blocks = volume.blocks;
    std::vector<uint32_t> ownPagesIn(blocks.size());
    for (const uint32_t address : ownPages) ++ownPagesIn[blocks.geometry().blockOf(address)];

    ByteWriter writer;
    writer.u8(kFssSysfileMajor).u8(kFssSysfileMinor).u16(0).u8(!dataBlock).u16(volume.tree.lastId());
    writer.u16(static_cast<uint16_t>(dataBlock.value_or(0))).u16(static_cast<uint16_t>(blocks.size()));
    for (size_t block = 0; block < blocks.size(); ++block) {
        writer.u8(!blocks[block].inUse);
        // If the file took pages 1 to 3 and the next free page is now 4, this records 1;
        // fssLoadSysfile adds the three back.
        writer.u16(static_cast<uint16_t>(blocks[block].nextFreePage - ownPagesIn[block]));
        writer.u16(static_cast<uint16_t>(blocks[block].obsoletePages()));
    }
    // Parents must come first: the loader adds nodes as it reads them, and FssTree::add refuses
    // one whose parent is not there yet.
    for (const FssTreeNode* node : volume.tree.preOrder()) putEntry(writer, *node);
    return writer.take();
}

// Erases system blocks that have no slot left for a locator, and others while there is too little room.
PalStatus makeRoom(FssBlocks& blocks, size_t pagesNeeded) {
    std::vector<size_t> systemBlocks;
    size_t room = 0;
    for (size_t block = 0; block < blocks.size(); ++block) {
        if (blocks[block].status != FssBlockStatus::System) continue;
        systemBlocks.push_back(block);
        room += blocks.roomIn(block);
    }
    for (const size_t block : systemBlocks) {
        PAL_TRY_ASSIGN(const FssBlockHeader header, blocks.readHeader(block));
        // Live pages are not looked at, so no system file may still be in use here. Page 0 is the
        // header's, so erasing a block whose next free page is 5 gives back four pages.
        if (room >= pagesNeeded && header.freeLocatorSlot()) continue;
        room += blocks[block].nextFreePage - 1;
        PAL_TRY(blocks.eraseBlock(block));
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus writeLocator(FssVolume& volume, uint32_t address, size_t sequence) {
    const FssGeometry& geometry = volume.blocks.geometry();
    const size_t block = geometry.blockOf(address);
    PAL_TRY_ASSIGN(const FssBlockHeader header, volume.blocks.readHeader(block));
    const std::optional<uint32_t> slot = header.freeLocatorSlot();
    if (!slot) return palFail(FSS_STATUS_NO_SYSTEM_FILE);
    const FssSysfileLocator locator{static_cast<uint8_t>(sequence), static_cast<uint16_t>(geometry.pageOf(address))};
    PAL_TRY(volume.device->write(geometry.address(block) + *slot, FssBlockHeader::encode(locator)));
    // Flushed one by one, so that sequence 0 cannot become durable before the others.
    return volume.device->flush();
}

// One for each block that the file enters. The first comes last: without it the others mean nothing.
PalStatus writeLocators(FssVolume& volume, const std::vector<uint32_t>& pages) {
    const FssGeometry& geometry = volume.blocks.geometry();
    size_t sequence = 0;
    // Pages in blocks 7, 7, 9, 9 give sequence 1 at the third page, then sequence 0 at the first.
    for (size_t i = 1; i < pages.size(); ++i) {
        const bool entersBlock = geometry.blockOf(pages[i]) != geometry.blockOf(pages[i - 1]);
        if (entersBlock) PAL_TRY(writeLocator(volume, pages[i], ++sequence));
    }
    return writeLocator(volume, pages.front(), 0);
}

PalStatus writeFile(FssVolume& volume, FssTreeNode& node, size_t pageCount) {
    FssBlocks& blocks = volume.blocks;
    PAL_TRY(makeRoom(blocks, pageCount));
    const std::optional<size_t> dataBlock = blocks.currentBlock();
    std::vector<uint32_t> pages(pageCount);
    for (uint32_t& address : pages) {
        PAL_TRY_ASSIGN(address, blocks.allocPage(FssBlockStatus::System));
    }

    // The node must still have no pages here, as when the length was measured. With three pages
    // set, its entry would grow by eight bytes and the content could outgrow the pages allocated.
    const Bytes content = encodeSnapshot(volume, pages, dataBlock);
    ++node.generation;
    node.pages = pages;
    for (size_t i = 0; i < pageCount; ++i) PAL_TRY(blocks.programPageAt(pages[i], fssBuildPage(node, content, i)));
    PAL_TRY(blocks.commitPage(pages.front()));
    return writeLocators(volume, pages);
}

}  // namespace

PalStatus fssWriteSysfile(FssVolume& volume) {
    const FssGeometry& geometry = volume.blocks.geometry();
    const FssTreeNode* const root = volume.tree.root();
    if (!root || geometry.reservedBlocks == 0) return PAL_STATUS_SUCCESS;

    PAL_TRY_ASSIGN(const FssNodeId id, volume.tree.takeId());
    volume.tree.add({{FssPageKind::SystemFile, 0, id, root->id, std::string(kFssSysfileName)}});
    const size_t pageCount = fssPagesFor(encodeSnapshot(volume, {}, std::nullopt).size());
    // Page 0 of each block holds no content, so two reserved blocks of 32 pages take 62.
    if (pageCount > geometry.reservedBlocks * (geometry.pagesPerBlock() - 1)) {
        volume.tree.remove(id);
        return palFail(FSS_STATUS_VOLUME_FULL);
    }
    PAL_TRY(fssChange(volume, [&] { return writeFile(volume, *volume.tree.find(id), pageCount); }));
    volume.state = FssVolume::State::Saved;
    return PAL_STATUS_SUCCESS;
}

// Goes by the headers on the medium and not by the tree, so it also reaches locators of a file
// that the tree does not hold.
PalStatus fssKillLocators(FssVolume& volume) {
    FssBlocks& blocks = volume.blocks;
    for (size_t block = 0; block < blocks.size(); ++block) {
        PAL_TRY_ASSIGN(const FssBlockHeader header, blocks.readHeader(block));
        if (header.unusable()) continue;
        // All of them must go: findRuns takes the first live slot, so one left over would step
        // into its place.
        for (const uint32_t slot : header.liveLocatorSlots()) {
            PAL_TRY(blocks.programFlag(blocks.geometry().address(block) + slot));
        }
    }
    return volume.device->flush();
}

PalStatus fssDropSysfile(FssVolume& volume) {
    PAL_TRY(fssKillLocators(volume));
    const FssTreeNode* const node = fssSysfileNode(volume.tree);
    if (!node) return PAL_STATUS_SUCCESS;
    // The locators are already dead on the medium, so a cut from here on leads to a scan.
    for (const uint32_t address : node->pages) PAL_TRY(volume.blocks.markPageObsolete(address));
    volume.tree.remove(node->id);
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
