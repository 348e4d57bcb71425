#include "dss/fss/scan.h"

#include <set>
#include <tuple>

namespace ksr {
namespace {

// Which page of which generation of which node.
using PageKey = std::tuple<FssNodeId, uint8_t, size_t>;

struct EntryPage {
    FssPageInfo info;
    uint32_t address;
};

// All that the pages say. Nothing is decided before it is complete, so the order in which they lie does not matter.
struct Findings {
    std::map<FssNodeId, EntryPage> newestEntries;
    std::map<PageKey, uint32_t> continuations;
    std::set<uint32_t> unmarkedPages;  // neither blank nor obsolete
    // Beyond repair, and not the work of a cut.
    std::vector<EntryPage> damagedEntries;
    std::vector<EntryPage> damagedContinuations;
    std::set<std::pair<FssNodeId, uint8_t>> filesLackingPages;  // id and generation
};

bool isNewer(uint8_t generation, uint8_t than) { return static_cast<int8_t>(generation - than) > 0; }

Result<bool> pagesAreBlank(const FssBlocks& blocks, size_t block, uint32_t firstPage) {
    for (uint32_t index = firstPage; index < blocks.geometry().pagesPerBlock(); ++index) {
        PAL_TRY_ASSIGN(const FssPage page, blocks.readPage(blocks.geometry().address(block, index)));
        if (!fssIsBlank(page)) return false;
    }
    return true;
}

PalStatus repairHeaders(FssBlocks& blocks) {
    for (size_t block = 0; block < blocks.size(); ++block) {
        PAL_TRY_ASSIGN(const FssBlockHeader header, blocks.readHeader(block));
        blocks.adopt(block, header);
        if (!header.unusable()) continue;

        // It says nothing of a collection, and its erase count is only good if the rest is.
        blocks[block] = {.eraseCount = header.formatted() ? header.eraseCount() : uint16_t{0}};
        PAL_TRY_ASSIGN(const bool blank, pagesAreBlank(blocks, block, 0));
        PAL_TRY(blank ? blocks.writeBlockHeader(block) : blocks.eraseBlock(block));
    }
    return PAL_STATUS_SUCCESS;
}

// Finishes a collection whose copy was complete, and undoes one whose copy was not. Afterwards a free block is blank.
PalStatus recoverReclaim(FssBlocks& blocks) {
    std::vector<size_t> victims;
    for (size_t block = 0; block < blocks.size(); ++block) {
        if (blocks[block].status == FssBlockStatus::Reclaimed) victims.push_back(block);
    }
    for (size_t block = 0; block < blocks.size(); ++block) {
        if (blocks[block].status != FssBlockStatus::Free) continue;
        PAL_TRY_ASSIGN(const FssBlockHeader header, blocks.readHeader(block));
        if (header.inUse() && !victims.empty()) {
            PAL_TRY(blocks.setBlockStatus(block, FssBlockStatus::Data));
            continue;
        }
        PAL_TRY_ASSIGN(const bool blank, pagesAreBlank(blocks, block, 1));
        if (!blank || !header.untouched() || header.olderForm()) PAL_TRY(blocks.eraseBlock(block));
    }
    // Only now that the copy is a data block may the mark that vouched for it go.
    for (const size_t victim : victims) PAL_TRY(blocks.eraseBlock(victim));
    return PAL_STATUS_SUCCESS;
}

enum class Reading { Sound, DamagedEntry, DamagedContinuation, Torn };

// How the page reads once flipped bits are put right. A page that does not read is no longer part of anything, and
// whatever it was part of is only that much the poorer: the scan goes on without it. A committed page is whole, for
// its commit waits for every byte of it, so one that does not read is damage; one that is not committed may simply have
// been cut off as it was written. A continuation has no commit of its own, and its file tells which it is. Only an
// entry page is ever committed, so the commit says which of the two a page was, whatever its damaged kind byte says.
//
// In a block whose status was torn by a cut, a page that a cut-off erase left half erased proves nothing, and one stray
// bit of its obsolete mark must not revive it. So there a page counts only as it stands.
Reading assess(FssPage& page, uint32_t address, FssBlockStatus status, FssDamageLog& damage) {
    const bool statusIsSound = status == FssBlockStatus::Data || status == FssBlockStatus::System;
    if (!statusIsSound) return fssCheckPage(page) ? Reading::Sound : Reading::Torn;
    const FssPageInfo before = fssReadPageInfo(page);
    switch (fssRepairPage(page)) {
        case FssPageHealth::Sound: return Reading::Sound;
        case FssPageHealth::Repaired: damage.repaired(address); return Reading::Sound;
        case FssPageHealth::Damaged:
            if (status != FssBlockStatus::Data) return Reading::Torn;
            if (!before.committed) return Reading::DamagedContinuation;
            damage.lost(address);
            return Reading::DamagedEntry;
    }
    return Reading::Torn;
}

PalStatus notePage(Findings& findings, FssPage page, uint32_t address, FssBlockStatus status, FssDamageLog& damage) {
    const bool statusIsSound = status == FssBlockStatus::Data || status == FssBlockStatus::System;
    const FssPageInfo marks = fssReadPageInfo(page);
    if (statusIsSound ? marks.obsolete : marks.obsoleteBegun) return PAL_STATUS_SUCCESS;
    findings.unmarkedPages.insert(address);
    const Reading reading = assess(page, address, status, damage);
    if (reading == Reading::Torn) return PAL_STATUS_SUCCESS;

    if (reading == Reading::DamagedContinuation) {
        findings.damagedContinuations.push_back({fssReadPageInfo(page), address});
        return PAL_STATUS_SUCCESS;
    }
    if (reading == Reading::DamagedEntry) {
        // What it says of itself may be wrong, but is the best guess there is of whose it was.
        findings.damagedEntries.push_back({fssReadEntryInfo(page), address});
        return PAL_STATUS_SUCCESS;
    }
    FssPageInfo info = fssReadPageInfo(page);
    if (info.continuation()) {
        findings.continuations.emplace(PageKey{info.entry.id, info.entry.generation, info.sequence}, address);
        return PAL_STATUS_SUCCESS;
    }
    if (!info.committed || info.entry.kind == FssPageKind::SystemFile) return PAL_STATUS_SUCCESS;
    const FssNodeId id = info.entry.id;
    const auto rival = findings.newestEntries.find(id);
    if (rival == findings.newestEntries.end() || isNewer(info.entry.generation, rival->second.info.entry.generation)) {
        findings.newestEntries[id] = {std::move(info), address};
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus fssScanBlock(FssVolume& volume, size_t block, Findings& findings) {
    FssBlocks& blocks = volume.blocks;
    FssBlockEntry& entry = blocks[block];
    for (uint32_t index = 1; index < blocks.geometry().pagesPerBlock(); ++index) {
        const uint32_t address = blocks.geometry().address(block, index);
        PAL_TRY_ASSIGN(const FssPage page, blocks.readPage(address));
        if (fssIsBlank(page)) continue;
        entry.nextFreePage = index + 1;
        PAL_TRY(notePage(findings, page, address, entry.status, volume.damage));
    }
    return PAL_STATUS_SUCCESS;
}

// A file that lacks a page stays in the tree, and fails when it is read, so that whoever reads it learns of the damage.
// A committed file always had all of its pages.
FssTreeNode assembleNode(Findings& findings, const EntryPage& first, FssDamageLog& damage) {
    FssTreeNode node{first.info.entry, {first.address}};
    if (node.kind == FssPageKind::Directory) {
        ++node.generation;  // as the system file records a directory
        return node;
    }
    for (size_t sequence = 1; sequence < fssPagesFor(first.info.size); ++sequence) {
        const PageKey key{node.id, node.generation, sequence};
        const auto found = findings.continuations.find(key);
        if (found == findings.continuations.end()) {
            damage.lost(first.address);
            findings.filesLackingPages.emplace(node.id, node.generation);
            break;
        }
        node.pages.push_back(found->second);
    }
    return node;
}

// From the root downwards, so that an entry without a parent stays out; a later node must never adopt it.
FssTree buildTree(Findings& findings, FssDamageLog& damage) {
    std::map<FssNodeId, std::vector<const EntryPage*>> childrenOf;
    std::vector<const EntryPage*> pending;
    for (const auto& [id, page] : findings.newestEntries) {
        if (page.info.entry.parent == id) {
            pending = {&page};
        } else {
            childrenOf[page.info.entry.parent].push_back(&page);
        }
    }

    FssTree tree;
    for (size_t next = 0; next < pending.size(); ++next) {
        FssTreeNode node = assembleNode(findings, *pending[next], damage);
        const std::vector<const EntryPage*>& children = childrenOf[node.id];
        if (tree.add(std::move(node))) pending.insert(pending.end(), children.begin(), children.end());
    }
    if (!findings.newestEntries.empty()) tree.setLastId(findings.newestEntries.rbegin()->first);
    return tree;
}

// The pages that the tree cannot hold, but that must not be lost: damaged ones, and whatever only a damaged directory
// led to. Whose they were is kept from new nodes.
std::set<uint32_t> strandedPages(const Findings& findings, FssTree& tree, FssDamageLog& damage) {
    std::set<uint32_t> stranded;
    std::set<std::pair<FssNodeId, uint8_t>> strandedGenerations;
    const auto strand = [&](const EntryPage& page) {
        stranded.insert(page.address);
        strandedGenerations.emplace(page.info.entry.id, page.info.entry.generation);
        tree.withholdId(page.info.entry.id);
        tree.setLastId(std::max(tree.lastId(), page.info.entry.id));
    };
    for (const EntryPage& page : findings.damagedEntries) strand(page);
    for (const auto& [id, page] : findings.newestEntries) {
        if (tree.find(id)) continue;
        strand(page);
        damage.lost(page.address);
    }
    // The pages of a file that follow the one that it lacks are no less its own.
    strandedGenerations.insert(findings.filesLackingPages.begin(), findings.filesLackingPages.end());
    // A damaged entry may name, by its flipped bits, a node and generation of the tree; the tree's pages stay its own.
    std::set<uint32_t> inTree;
    for (const auto& [id, node] : tree.nodes()) inTree.insert(node.pages.begin(), node.pages.end());
    for (const auto& [key, address] : findings.continuations) {
        const auto& [id, generation, sequence] = key;
        if (strandedGenerations.contains({id, generation}) && !inTree.contains(address)) stranded.insert(address);
    }
    // Of a file that lacks a page, a damaged continuation is likely that page; otherwise it was cut off as it was
    // written, and belongs to no committed file.
    if (!findings.filesLackingPages.empty() || !findings.damagedEntries.empty()) {
        for (const EntryPage& page : findings.damagedContinuations) stranded.insert(page.address);
    }
    return stranded;
}

// Erases the blocks that hold nothing of the tree and no stranded page, and marks every other page that is neither as
// obsolete.
PalStatus fssDropOrphans(FssBlocks& blocks, FssTree& tree, const std::set<uint32_t>& stranded,
                         std::set<uint32_t> orphans) {
    const auto keep = [&](uint32_t address) {
        orphans.erase(address);
        ++blocks[blocks.geometry().blockOf(address)].livePages;
    };
    for (const auto& [id, node] : tree.nodes()) std::ranges::for_each(node.pages, keep);
    std::ranges::for_each(stranded, keep);
    for (const uint32_t address : orphans) {
        if (blocks[blocks.geometry().blockOf(address)].livePages > 0) PAL_TRY(blocks.discardPage(address));
    }
    for (size_t block = 0; block < blocks.size(); ++block) {
        if (blocks[block].status == FssBlockStatus::Free) continue;
        if (blocks[block].livePages == 0) {
            PAL_TRY(blocks.eraseBlock(block));
        } else {
            blocks[block].status = FssBlockStatus::Data;  // whatever a torn status byte reads as
            PAL_TRY(blocks.markBlockUsed(block));
        }
    }
    return PAL_STATUS_SUCCESS;
}

}  // namespace

PalStatus fssScanVolume(FssVolume& volume) {
    FssBlocks& blocks = volume.blocks;
    PAL_TRY(repairHeaders(blocks));
    PAL_TRY(recoverReclaim(blocks));

    Findings findings;
    for (size_t block = 0; block < blocks.size(); ++block) {
        if (blocks[block].status != FssBlockStatus::Free) PAL_TRY(fssScanBlock(volume, block, findings));
    }
    FssTree tree = buildTree(findings, volume.damage);
    std::set<uint32_t> stranded = strandedPages(findings, tree, volume.damage);
    // Without its root nothing on the volume can be reached, and a scan that went on would erase it all.
    if (!tree.root() && !stranded.empty()) return palFail(FSS_STATUS_BAD_CHECK);
    PAL_TRY(fssDropOrphans(blocks, tree, stranded, std::move(findings.unmarkedPages)));
    PAL_TRY(volume.device->flush());
    volume.tree = std::move(tree);
    volume.strandedPages = std::move(stranded);
    return PAL_STATUS_SUCCESS;
}

}  // namespace ksr
