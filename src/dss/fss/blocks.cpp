#include "dss/fss/blocks.h"

#include "pal/event_log.h"

namespace ksr {
namespace {

constexpr uint32_t kEventVolumeFull = 0x8003001E;
constexpr int kMostRelocations = 3;

}  // namespace

FssBlocks::FssBlocks(FssBlockDevice& device, FssGeometry geometry)
    : device_(&device), geometry_(geometry), table_(geometry.blockCount) {}

Result<FssPage> FssBlocks::readPage(uint32_t address) const {
    FssPage page;
    PAL_TRY(device_->read(address, page));
    return page;
}

Result<FssBlockHeader> FssBlocks::readHeader(size_t block) const {
    PAL_TRY_ASSIGN(const FssPage page, readPage(geometry_.address(block)));
    return FssBlockHeader(page);
}

void FssBlocks::adopt(size_t block, const FssBlockHeader& header) {
    table_.at(block) = {.status = header.status(), .eraseCount = header.eraseCount(), .inUse = header.inUse()};
    current_.reset();
}

PalStatus FssBlocks::findSignature() {
    for (size_t block = 0; block < size() && !signature_; ++block) {
        PAL_TRY_ASSIGN(const FssBlockHeader header, readHeader(block));
        signature_ = header.signature();
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus FssBlocks::propagateSignature() {
    for (size_t block = 0; block < size() && signature_; ++block) {
        PAL_TRY_ASSIGN(const FssBlockHeader header, readHeader(block));
        if (header.canTakeSignature(*signature_)) PAL_TRY(device_->write(geometry_.address(block), *signature_));
    }
    return PAL_STATUS_SUCCESS;
}

PalStatus FssBlocks::writeBlockHeader(size_t block) {
    const uint32_t start = geometry_.address(block);
    if (signature_) PAL_TRY(device_->write(start, *signature_));
    PAL_TRY(device_->write(start + FssBlockHeader::kFormatAt, FssBlockHeader::kFormat));
    table_.at(block) = {.eraseCount = table_.at(block).eraseCount};
    // A mount accepts a torn header in block 0 only while no other is torn.
    return block == 0 ? device_->flush() : PAL_STATUS_SUCCESS;
}

PalStatus FssBlocks::setBlockStatus(size_t block, FssBlockStatus status) {
    FssBlockEntry& entry = table_.at(block);
    const Bytes fields = ByteWriter().u8(static_cast<uint8_t>(status)).u16(entry.eraseCount).take();
    PAL_TRY(device_->write(geometry_.address(block) + FssBlockHeader::kStatusAt, fields));
    entry.status = status;
    return PAL_STATUS_SUCCESS;
}

PalStatus FssBlocks::markBlockUsed(size_t block) {
    if (!table_.at(block).inUse) PAL_TRY(programFlag(geometry_.address(block) + FssBlockHeader::kInUseAt));
    table_.at(block).inUse = true;
    return PAL_STATUS_SUCCESS;
}

PalStatus FssBlocks::eraseBlock(size_t block) {
    FssBlockEntry& entry = table_.at(block);
    // Whatever a cut-off erase leaves of the pages must not be taken for content.
    if (entry.status != FssBlockStatus::Free && entry.status != FssBlockStatus::Reclaimed) {
        PAL_TRY(device_->flush());
        PAL_TRY(setBlockStatus(block, FssBlockStatus::Reclaimed));
    }
    PAL_TRY(device_->flush());
    PAL_TRY(device_->erase(geometry_.address(block), geometry_.blockSize));
    PAL_TRY(device_->flush());

    if (current_ == block) current_.reset();
    if (entry.eraseCount < FssBlockHeader::kHighestEraseCount) ++entry.eraseCount;
    PAL_TRY(writeBlockHeader(block));
    PAL_TRY(setBlockStatus(block, FssBlockStatus::Free));
    return device_->flush();
}

size_t FssBlocks::countOf(FssBlockStatus status) const {
    return static_cast<size_t>(std::ranges::count(table_, status, &FssBlockEntry::status));
}

std::optional<size_t> FssBlocks::leastWornWithRoom(FssBlockStatus status) const {
    std::optional<size_t> best;
    for (size_t block = 0; block < size(); ++block) {
        if (table_[block].status != status || roomIn(block) == 0) continue;
        if (!best || table_[block].eraseCount < table_[*best].eraseCount) best = block;
    }
    return best;
}

std::optional<size_t> FssBlocks::chooseBlock(FssBlockStatus wanted) const {
    if (const std::optional<size_t> block = leastWornWithRoom(wanted)) return block;
    const size_t systemBlocks = countOf(FssBlockStatus::System);
    const size_t unclaimed = systemBlocks + countOf(FssBlockStatus::Free);
    const bool mayTakeFreeBlock = wanted == FssBlockStatus::System
                                      ? unclaimed >= reserve() && systemBlocks < geometry_.reservedBlocks
                                      : unclaimed > reserve();
    return mayTakeFreeBlock ? leastWornWithRoom(FssBlockStatus::Free) : std::nullopt;
}

Result<size_t> FssBlocks::blockWithRoom(FssBlockStatus wanted) {
    if (current_ && table_[*current_].status == wanted && roomIn(*current_) > 0) return *current_;
    current_ = chooseBlock(wanted);
    if (!current_) {
        palEventLog(PAL_EVENTLOG_WARNING, kEventVolumeFull);
        return palFail(FSS_STATUS_VOLUME_FULL);
    }
    if (table_[*current_].status != wanted) PAL_TRY(setBlockStatus(*current_, wanted));
    return *current_;
}

Result<uint32_t> FssBlocks::allocPage(FssBlockStatus wanted) {
    for (;;) {
        PAL_TRY_ASSIGN(const size_t block, blockWithRoom(wanted));
        PAL_TRY(markBlockUsed(block));
        const uint32_t address = geometry_.address(block, table_[block].nextFreePage++);
        PAL_TRY_ASSIGN(const FssPage page, readPage(address));
        if (fssIsBlank(page)) {
            ++table_[block].livePages;
            return address;
        }
        PAL_TRY(discardPage(address));
    }
}

PalStatus FssBlocks::programPageAt(uint32_t address, const FssPage& page) {
    const uint32_t start = page[kFssCommitAt] == kFssErased ? kFssBodyAt : 0;  // a copy is already committed
    return device_->write(address + start, ByteView(page).subspan(start));
}

Result<uint32_t> FssBlocks::programPage(const FssPage& page) {
    PAL_TRY_ASSIGN(uint32_t address, allocPage(FssBlockStatus::Data));
    for (int relocations = 0;; ++relocations) {
        const PalStatus status = programPageAt(address, page);
        if (status == PAL_STATUS_SUCCESS) return address;
        if (status != FSS_STATUS_VERIFY_FAILED || relocations == kMostRelocations) return palFail(status);

        --table_[geometry_.blockOf(address)].livePages;
        PAL_TRY(discardPage(address));
        const Result<uint32_t> next = allocPage(FssBlockStatus::Data);
        if (!next.ok()) return palFail(FSS_STATUS_INCONSISTENT);
        address = *next;
    }
}

PalStatus FssBlocks::commitPage(uint32_t address) {
    PAL_TRY(device_->flush());
    PAL_TRY(programFlag(address + kFssCommitAt));
    return device_->flush();
}

PalStatus FssBlocks::markPageObsolete(uint32_t address) {
    PAL_TRY(programFlag(address + kFssObsoleteAt));
    --table_.at(geometry_.blockOf(address)).livePages;
    return PAL_STATUS_SUCCESS;
}

PalStatus FssBlocks::discardPage(uint32_t address) {
    const PalStatus status = programFlag(address + kFssObsoleteAt);
    return status == FSS_STATUS_VERIFY_FAILED ? PAL_STATUS_SUCCESS : status;
}

PalStatus FssBlocks::programFlag(uint32_t address) { return device_->write(address, std::array{kFssMark}); }

Result<uint32_t> FssBlocks::freePages() const {
    size_t pages = 0;
    for (size_t block = 0; block < size(); ++block) {
        if (table_[block].status != FssBlockStatus::System) pages += roomIn(block);
    }
    const size_t keptBlocks = reserve() - std::min(countOf(FssBlockStatus::System), reserve());
    const size_t keptPages = keptBlocks * (geometry_.pagesPerBlock() - 1);
    if (pages < keptPages) return palFail(PAL_STATUS_FAILED);
    return static_cast<uint32_t>(pages - keptPages);
}

}  // namespace ksr
