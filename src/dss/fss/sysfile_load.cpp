#include "dss/fss/change.h"
#include "dss/fss/sysfile.h"

namespace ksr {
namespace {

constexpr uint16_t kOtherMarker = 0x55AA;

// Takes in every block's header, and gives the address at which each run of the file's pages starts.
Result<std::vector<uint32_t>> findRuns(FssBlocks& blocks) {
    std::map<size_t, uint32_t> located;
    for (size_t block = 0; block < blocks.size(); ++block) {
        PAL_TRY_ASSIGN(const FssBlockHeader header, blocks.readHeader(block));
        if (header.unusable() || header.status() == FssBlockStatus::Reclaimed) return FSS_STATUS_NO_SYSTEM_FILE;
        blocks.adopt(block, header);
        const std::vector<uint32_t> slots = header.liveLocatorSlots();
        if (!header.inUse() || slots.empty()) continue;
        const FssSysfileLocator locator = header.locatorAt(slots.front());
        if (locator.page == 0 || locator.page >= blocks.geometry().pagesPerBlock()) return FSS_STATUS_NO_SYSTEM_FILE;
        located.emplace(locator.sequence, blocks.geometry().address(block, locator.page));
    }
    if (!located.contains(0)) return FSS_STATUS_NO_SYSTEM_FILE;

    std::vector<uint32_t> runs;
    for (const auto& [sequence, address] : located) runs.push_back(address);
    return runs;
}

// The file as its first page describes it. Every run but the last goes on to the end of its block.
Result<FssTreeNode> locateFile(FssVolume& volume) {
    FssBlocks& blocks = volume.blocks;
    PAL_TRY_ASSIGN(const std::vector<uint32_t> runs, findRuns(blocks));
    PAL_TRY_ASSIGN(const FssPage first, fssReadSoundPage(volume, runs.front()));
    const FssPageInfo info = fssReadPageInfo(first);
    if (info.entry.kind != FssPageKind::SystemFile) return palFail(FSS_STATUS_NO_SYSTEM_FILE);

    FssTreeNode file{info.entry};
    const size_t pageCount = fssPagesFor(info.size);
    for (uint32_t address : runs) {
        for (; blocks.geometry().pageOf(address) != 0 && file.pages.size() < pageCount; address += kFssPageSize) {
            file.pages.push_back(address);
        }
    }
    return file;
}

PalStatus takeHeader(ByteReader& reader, size_t blockCount, FssTree& tree) {
    const uint8_t major = reader.u8();
    const uint16_t marker = reader.skip(1).u16();
    if (major != kFssSysfileMajor || (marker != 0 && marker != kOtherMarker))
        return palFail(FSS_STATUS_BAD_SYSTEM_FILE);
    // The block that received pages is not carried over: the first write chooses one.
    tree.setLastId(reader.skip(1).u16());
    return reader.skip(2).u16() == blockCount ? PAL_STATUS_SUCCESS : palFail(FSS_STATUS_INCONSISTENT);
}

// Of a block's record only the next free page is needed: the header and the tree say the rest.
void takeBlockRecords(ByteReader& reader, FssBlocks& blocks) {
    for (size_t block = 0; block < blocks.size(); ++block) {
        blocks[block].nextFreePage = reader.skip(1).u16();
        reader.skip(2);
    }
}

PalStatus takeEntry(ByteReader& reader, FssTree& tree) {
    FssTreeNode node;
    node.name = fssTakeName(reader);
    node.id = reader.skip(1).u16();
    node.parent = reader.u16();
    node.kind = FssPageKind{reader.u8()};
    node.generation = reader.u8();
    const uint32_t pageCount = reader.u32();
    if (pageCount == 0 || pageCount > reader.remaining() / sizeof(uint32_t)) return palFail(FSS_STATUS_BAD_SYSTEM_FILE);
    node.pages.resize(pageCount);
    for (uint32_t& address : node.pages) address = reader.u32();
    return tree.add(std::move(node)) ? PAL_STATUS_SUCCESS : palFail(FSS_STATUS_BAD_SYSTEM_FILE);
}

// Counts the live pages of each block. Every one must be a written page that nothing else claims.
bool claimPages(FssBlocks& blocks, FssTree& tree) {
    const FssGeometry& geometry = blocks.geometry();
    std::vector<bool> claimed(blocks.size() * geometry.pagesPerBlock());
    for (const auto& [id, node] : tree.nodes()) {
        for (const uint32_t address : node.pages) {
            const size_t page = address / kFssPageSize;
            if (address % kFssPageSize != 0 || page >= claimed.size() || claimed[page]) return false;
            FssBlockEntry& block = blocks[geometry.blockOf(address)];
            if (geometry.pageOf(address) == 0 || geometry.pageOf(address) >= block.nextFreePage) return false;
            claimed[page] = true;
            ++block.livePages;
            // Whatever a torn status byte reads as, a block that holds a file must not pass as the system file's.
            if (node.kind != FssPageKind::SystemFile && block.status != FssBlockStatus::Free) {
                block.status = FssBlockStatus::Data;
            }
        }
    }
    return true;
}

bool agreesWithHeaders(FssBlocks& blocks) {
    for (size_t index = 0; index < blocks.size(); ++index) {
        FssBlockEntry& block = blocks[index];
        if (block.nextFreePage == 0 || block.nextFreePage > blocks.geometry().pagesPerBlock()) return false;
        if (block.status == FssBlockStatus::Free) {
            if (block.inUse || block.nextFreePage != 1) return false;
        } else if (block.status != FssBlockStatus::System) {
            block.status = FssBlockStatus::Data;
        }
    }
    return true;
}

}  // namespace

FssTreeNode* fssSysfileNode(FssTree& tree) {
    if (!tree.root()) return nullptr;
    for (const FssNodeId id : tree.root()->children) {
        if (tree.find(id)->kind == FssPageKind::SystemFile) return tree.find(id);
    }
    return nullptr;
}

PalStatus fssLoadSysfile(FssVolume& volume) {
    FssBlocks& blocks = volume.blocks;
    if (blocks.geometry().reservedBlocks == 0) return FSS_STATUS_NO_SYSTEM_FILE;
    PAL_TRY_ASSIGN(const FssTreeNode file, locateFile(volume));
    PAL_TRY_ASSIGN(const Bytes content, fssReadContent(volume, file));

    ByteReader reader(content);
    FssTree tree;
    PAL_TRY(takeHeader(reader, blocks.size(), tree));
    takeBlockRecords(reader, blocks);
    while (!reader.atEnd()) PAL_TRY(takeEntry(reader, tree));

    // The file could not describe its own pages.
    FssTreeNode* const own = fssSysfileNode(tree);
    if (!own) return palFail(FSS_STATUS_BAD_SYSTEM_FILE);
    own->pages = file.pages;
    for (const uint32_t address : file.pages) ++blocks[blocks.geometry().blockOf(address)].nextFreePage;

    if (!claimPages(blocks, tree) || !agreesWithHeaders(blocks)) return palFail(FSS_STATUS_BAD_SYSTEM_FILE);
    volume.tree = std::move(tree);
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
