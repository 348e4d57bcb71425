// Garbage collection: the space of obsolete pages comes back when their block's live pages are copied out of it.

#include "dss/fss/change.h"

namespace ksr {
namespace {

// Where the tree records each live page of a block, in the order of the pages.
std::vector<uint32_t*> livePagesOf(FssVolume& volume, size_t block) {
    std::vector<uint32_t*> pages;
    for (auto& [id, node] : volume.tree.nodes()) {
        for (uint32_t& address : node.pages) {
            if (volume.blocks.geometry().blockOf(address) == block) pages.push_back(&address);
        }
    }
    std::ranges::sort(pages, {}, [](const uint32_t* address) { return *address; });
    return pages;
}

// A stranded page is copied as it stands, like any other, and is no less stranded for it.
std::vector<uint32_t> strandedPagesOf(const FssVolume& volume, size_t block) {
    std::vector<uint32_t> pages;
    for (const uint32_t address : volume.strandedPages) {
        if (volume.blocks.geometry().blockOf(address) == block) pages.push_back(address);
    }
    return pages;
}

// The copy stays a free block until it is whole, and the victim's mark is what says so: after a power cut the scan
// erases a copy when no block is marked as reclaimed, and keeps it when one is.
PalStatus reclaim(FssVolume& volume, size_t victim) {
    FssBlocks& blocks = volume.blocks;
    const std::vector<uint32_t*> originals = livePagesOf(volume, victim);
    const std::vector<uint32_t> stranded = strandedPagesOf(volume, victim);
    std::vector<uint32_t> copies;
    const auto copyOut = [&](uint32_t original) {
        PAL_TRY_ASSIGN(const FssPage page, blocks.readPage(original));
        PAL_TRY_ASSIGN(const uint32_t address, blocks.allocPage(FssBlockStatus::Free));
        PAL_TRY(blocks.programPageAt(address, page));
        copies.push_back(address);
        return PAL_STATUS_SUCCESS;
    };
    for (const uint32_t* original : originals) PAL_TRY(copyOut(*original));
    for (const uint32_t original : stranded) PAL_TRY(copyOut(original));
    PAL_TRY(volume.device->flush());
    PAL_TRY(blocks.setBlockStatus(victim, FssBlockStatus::Reclaimed));
    PAL_TRY(volume.device->flush());

    for (size_t i = 0; i < originals.size(); ++i) *originals[i] = copies[i];
    for (size_t i = 0; i < stranded.size(); ++i) {
        volume.strandedPages.erase(stranded[i]);
        volume.strandedPages.insert(copies[originals.size() + i]);
    }
    for (const uint32_t copy : copies) {
        const size_t block = blocks.geometry().blockOf(copy);
        if (blocks[block].status == FssBlockStatus::Free) PAL_TRY(blocks.setBlockStatus(block, FssBlockStatus::Data));
    }
    return blocks.eraseBlock(victim);
}

// The data blocks that hold obsolete pages, those with the most first.
std::vector<size_t> victimsOf(FssBlocks& blocks) {
    std::vector<size_t> victims;
    for (size_t block = blocks.size(); block-- > 0;) {
        if (blocks[block].status == FssBlockStatus::Data && blocks[block].obsoletePages() > 0) victims.push_back(block);
    }
    std::ranges::stable_sort(victims, std::greater(), [&](size_t block) { return blocks[block].obsoletePages(); });
    return victims;
}

PalStatus collect(FssVolume& volume, uint64_t pagesNeeded) {
    FssBlocks& blocks = volume.blocks;
    // These cost no copying, and the system file's blocks are the room that a copy needs.
    for (size_t block = 0; block < blocks.size(); ++block) {
        const bool spent = blocks[block].livePages == 0 && blocks.roomIn(block) == 0;
        if (spent || blocks[block].status == FssBlockStatus::System) PAL_TRY(blocks.eraseBlock(block));
    }
    for (const size_t victim : victimsOf(blocks)) {
        if (blocks.freePages().valueOr(0) >= pagesNeeded) break;
        PAL_TRY(reclaim(volume, victim));
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace

Result<uint32_t> fssFreeSpace(FssVolume& volume) {
    PAL_TRY(fssSettle(volume));
    PAL_TRY_ASSIGN(const uint32_t pages, volume.blocks.freePages());
    return pages * kFssPageSize;
}

PalStatus fssReserveSpace(FssVolume& volume, uint64_t bytes) {
    PAL_TRY(fssSettle(volume));
    FssBlocks& blocks = volume.blocks;
    const uint64_t pagesNeeded = (bytes + kFssPageSize - 1) / kFssPageSize;
    PAL_TRY_ASSIGN(uint64_t attainable, blocks.freePages());
    if (attainable >= pagesNeeded) return PAL_STATUS_SUCCESS;

    // A full volume is not worn by collections that cannot succeed.
    for (const size_t victim : victimsOf(blocks)) attainable += blocks[victim].obsoletePages();
    if (attainable < pagesNeeded) return palFail(FSS_STATUS_VOLUME_FULL);

    PAL_TRY(fssChange(volume, [&] { return collect(volume, pagesNeeded); }));
    return blocks.freePages().valueOr(0) >= pagesNeeded ? PAL_STATUS_SUCCESS : palFail(FSS_STATUS_VOLUME_FULL);
}

}  // namespace ksr
