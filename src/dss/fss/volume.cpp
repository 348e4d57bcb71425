#include "dss/fss/volume.h"

#include "dss/fss/change.h"
#include "dss/fss/files.h"
#include "dss/fss/scan.h"
#include "dss/fss/sysfile.h"

namespace ksr {
namespace {

using State = FssVolume::State;

// The first header says whether this is a volume at all. If a power cut tore it, or a bit of it flipped (two while its
// block is in use, but not both in its version), the others must vouch for it; a volume of another version says so in
// every header. Block 0 may be free while the others hold the volume, after a collection erased it, so its status
// proves nothing either way.
PalStatus fssCheckHeader(const FssBlocks& blocks) {
    PAL_TRY_ASSIGN(const FssBlockHeader first, blocks.readHeader(0));
    const PalStatus verdict = first.check();
    const bool torn = first.couldBeTorn() && !first.heldPagesOnceWhole();
    const bool damaged = first.nearlyFormatted() || (first.heldPagesOnceWhole() && first.nearlyThisVersion());
    if (verdict == PAL_STATUS_SUCCESS || (!torn && !damaged)) return verdict;
    bool vouched = torn;
    for (size_t block = 1; block < blocks.size(); ++block) {
        PAL_TRY_ASSIGN(const FssBlockHeader header, blocks.readHeader(block));
        if (!header.formatted() && !header.formatBlank()) return verdict;
        vouched = vouched || header.formatted();
    }
    return vouched ? PAL_STATUS_SUCCESS : verdict;
}

void noticeUpset(FssVolume& volume) {
    if (volume.device->takeUpset()) volume.state = State::Doubtful;
}

// Without a system file the next mount is only slower, so a failure to write one is not passed on. A system file
// would hide stranded pages from the next mount, and a collection would then take them for obsolete ones.
void saveTree(FssVolume& volume) {
    if (volume.state == State::Changed) noticeUpset(volume);
    if (volume.state == State::Changed && volume.strandedPages.empty()) palTolerate(fssWriteSysfile(volume));
}

PalStatus fssLoadTree(FssVolume& volume) {
    if (fssLoadSysfile(volume) == PAL_STATUS_SUCCESS) {
        volume.state = State::Saved;
        return PAL_STATUS_SUCCESS;
    }
    volume.state = State::Doubtful;
    PAL_TRY(fssSettle(volume));
    saveTree(volume);
    return PAL_STATUS_SUCCESS;
}

PalStatus mount(FssVolume& volume) {
    PAL_TRY(fssCheckHeader(volume.blocks));
    PAL_TRY(volume.blocks.findSignature());
    PAL_TRY(fssLoadTree(volume));
    PAL_TRY(volume.blocks.propagateSignature());
    return volume.device->flush();
}

// Gives up a volume after a failure, which is what is reported.
PalStatus abandon(std::unique_ptr<FssVolume> volume, PalStatus failure) {
    palTolerate(volume->device->close());
    return palFail(failure);
}

}  // namespace

Result<FssOpenSlots::Slot> FssOpenSlots::take(FssNodeId id) {
    const auto free = std::ranges::find_if(slots_, [](const auto& slot) { return slot.expired(); });
    if (free == slots_.end()) return palFail(FSS_STATUS_TOO_MANY_OPEN);
    Slot slot = std::make_shared<FssNodeId>(id);
    *free = slot;
    return slot;
}

bool FssOpenSlots::isOpen(FssNodeId id) const {
    return std::ranges::any_of(slots_, [id](const auto& slot) { return !slot.expired() && *slot.lock() == id; });
}

PalStatus fssSettle(FssVolume& volume) {
    if (!fssIsMounted(volume)) return palFail(PAL_STATUS_FAILED);
    noticeUpset(volume);
    if (volume.state != State::Doubtful) return PAL_STATUS_SUCCESS;
    PAL_TRY(fssKillLocators(volume));
    PAL_TRY(fssScanVolume(volume));
    volume.state = State::Changed;
    return PAL_STATUS_SUCCESS;
}

PalStatus fssChange(FssVolume& volume, const std::function<PalStatus()>& steps) {
    if (std::exchange(volume.state, State::Doubtful) == State::Saved) PAL_TRY(fssDropSysfile(volume));
    PAL_TRY(steps());
    PAL_TRY(volume.device->flush());
    volume.state = State::Changed;
    return PAL_STATUS_SUCCESS;
}

Result<FssPage> fssReadSoundPage(FssVolume& volume, uint32_t address) {
    PAL_TRY_ASSIGN(FssPage page, volume.blocks.readPage(address));
    const FssPageHealth health = fssRepairPage(page);
    if (health == FssPageHealth::Damaged) return palFail(FSS_STATUS_BAD_CHECK);
    if (health == FssPageHealth::Repaired) volume.damage.repaired(address);
    return page;
}

Result<Bytes> fssReadContent(FssVolume& volume, const FssTreeNode& node) {
    ByteWriter content;
    uint32_t size = 0;
    for (size_t sequence = 0; sequence < node.pages.size(); ++sequence) {
        PAL_TRY_ASSIGN(const FssPage page, fssReadSoundPage(volume, node.pages[sequence]));
        const FssPageInfo info = fssReadPageInfo(page);
        const bool inPlace = sequence == 0 ? info.committed && info.entry.kind == node.kind : info.sequence == sequence;
        const bool ours = info.entry.id == node.id && info.entry.generation == node.generation && !info.obsolete;
        if (!inPlace || !ours) return palFail(FSS_STATUS_BAD_CHECK);
        if (sequence == 0) size = info.size;
        content.bytes(fssPageData(page, sequence));
    }
    if (node.pages.size() < fssPagesFor(size)) return palFail(FSS_STATUS_BAD_CHECK);
    Bytes bytes = content.take();
    bytes.resize(size);
    return bytes;
}

Result<std::unique_ptr<FssVolume>> fssVolumeOpen(std::unique_ptr<FssBlockDevice> device) {
    PAL_TRY_ASSIGN(const FssDeviceSize size, device->size());
    PAL_TRY_ASSIGN(const FssGeometry geometry, fssGeometryOf(size));
    FssBlocks blocks(*device, geometry);
    return std::make_unique<FssVolume>(FssVolume{std::move(device), std::move(blocks)});
}

Result<std::unique_ptr<FssVolume>> fssMount(std::unique_ptr<FssBlockDevice> device) {
    PAL_TRY_ASSIGN(std::unique_ptr<FssVolume> volume, fssVolumeOpen(std::move(device)));
    const PalStatus status = mount(*volume);
    if (status != PAL_STATUS_SUCCESS) return abandon(std::move(volume), status);
    return volume;
}

PalStatus fssFormat(FssVolume& volume) {
    volume.state = State::Unmounted;
    volume.tree = {};
    volume.openFiles = volume.openDirs = {};
    volume.damage = {};
    volume.strandedPages = {};
    volume.blocks = FssBlocks(*volume.device, volume.blocks.geometry());

    PAL_TRY(volume.blocks.findSignature());
    PAL_TRY(volume.device->eraseAll());
    PAL_TRY(volume.device->flush());
    for (size_t block = 0; block < volume.blocks.size(); ++block) PAL_TRY(volume.blocks.writeBlockHeader(block));
    PAL_TRY(volume.device->flush());
    volume.state = State::Changed;
    return PAL_STATUS_SUCCESS;
}

PalStatus fssFormatDevice(std::unique_ptr<FssBlockDevice> device, std::string_view rootPath) {
    PAL_TRY_ASSIGN(std::unique_ptr<FssVolume> volume, fssVolumeOpen(std::move(device)));
    PalStatus status = fssFormat(*volume);
    if (status == PAL_STATUS_SUCCESS) status = fssMkdir(*volume, rootPath);
    return status == PAL_STATUS_SUCCESS ? fssVolumeClose(std::move(volume)) : abandon(std::move(volume), status);
}

PalStatus fssVolumeClose(std::unique_ptr<FssVolume> volume) {
    saveTree(*volume);
    return volume->device->close();
}

}  // namespace ksr
