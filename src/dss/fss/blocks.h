// The erase blocks of a volume: which pages are taken, which block receives the next one, and how worn each is.
//
// It keeps the block headers in step with its table, and knows nothing of files. Nothing that it writes is durable
// before a flush, except where a function says so.
#pragma once

#include <vector>

#include "dss/fss/block_header.h"

namespace ksr {

struct FssBlockEntry {
    FssBlockStatus status = FssBlockStatus::Free;
    uint16_t eraseCount = 0;
    bool inUse = false;         // the header's in-use byte is programmed
    uint32_t nextFreePage = 1;  // page 0 is the header
    uint32_t livePages = 0;     // written and not obsolete

    uint32_t obsoletePages() const { return nextFreePage - 1 - livePages; }
};

class FssBlocks {
public:
    // The device must outlive it. Every block starts as free.
    FssBlocks(FssBlockDevice& device, FssGeometry geometry);

    const FssGeometry& geometry() const { return geometry_; }
    size_t size() const { return table_.size(); }
    FssBlockEntry& operator[](size_t block) { return table_.at(block); }
    uint32_t roomIn(size_t block) const { return geometry_.pagesPerBlock() - table_.at(block).nextFreePage; }
    std::optional<size_t> currentBlock() const { return current_; }

    Result<FssPage> readPage(uint32_t address) const;
    Result<FssBlockHeader> readHeader(size_t block) const;
    // Starts a block's entry again from what its header says, with no page taken.
    void adopt(size_t block, const FssBlockHeader& header);

    // Looks for the volume's signature record, so that every header written from now on carries it.
    PalStatus findSignature();
    PalStatus propagateSignature();

    // For a block that is blank.
    PalStatus writeBlockHeader(size_t block);
    PalStatus setBlockStatus(size_t block, FssBlockStatus status);
    PalStatus markBlockUsed(size_t block);
    // Makes all earlier writes durable first, and is durable itself when it returns.
    PalStatus eraseBlock(size_t block);

    // Takes a blank page, which counts as live, in a block of that status; a page of a free block is for a collection
    // to copy into. FSS_STATUS_VOLUME_FULL.
    Result<uint32_t> allocPage(FssBlockStatus wanted);
    // Writes a page to a data block, uncommitted, and gives its address. One that does not verify is put elsewhere.
    Result<uint32_t> programPage(const FssPage& page);
    PalStatus programPageAt(uint32_t address, const FssPage& page);
    // Makes all earlier writes durable, then programs an entry page's commit byte durably.
    PalStatus commitPage(uint32_t address);
    // For a page that counts as live.
    PalStatus markPageObsolete(uint32_t address);
    // For one that never did. Such a page may hold a bad cell, so a mark that does not verify is no failure.
    PalStatus discardPage(uint32_t address);
    PalStatus programFlag(uint32_t address);

    // Pages that data can take without a collection. PAL_STATUS_FAILED when data has eaten into the reserve.
    Result<uint32_t> freePages() const;

private:
    // Blocks that data may not take: those of the system file, or else the one that a collection copies into.
    size_t reserve() const { return std::max<size_t>(geometry_.reservedBlocks, 1); }
    size_t countOf(FssBlockStatus status) const;
    std::optional<size_t> leastWornWithRoom(FssBlockStatus status) const;
    std::optional<size_t> chooseBlock(FssBlockStatus wanted) const;
    Result<size_t> blockWithRoom(FssBlockStatus wanted);

    FssBlockDevice* device_;
    FssGeometry geometry_;
    std::vector<FssBlockEntry> table_;
    std::optional<size_t> current_;
    std::optional<FssSignatureRecord> signature_;
};

}  // namespace ksr
