// A volume: a small log-structured file system for flash, in which a power cut leaves every file old or new.
// docs/volume-format.md gives the bytes and the reasons. Files and directories are in files.h.
//
// A volume has no locks: one thread at a time uses it. What an operation has reported as done is on the medium.
#pragma once

#include <memory>
#include <set>

#include "dss/fss/blocks.h"
#include "dss/fss/damage.h"
#include "dss/fss/tree.h"

namespace ksr {

// The files or the listings that are open. Each holds a slot for as long as it lives.
class FssOpenSlots {
public:
    using Slot = std::shared_ptr<const FssNodeId>;

    // FSS_STATUS_TOO_MANY_OPEN.
    Result<Slot> take(FssNodeId id);
    bool isOpen(FssNodeId id) const;

private:
    std::array<std::weak_ptr<const FssNodeId>, 20> slots_;
};

// Its members are for the file system's own sources. Destroying it without fssVolumeClose is like a power cut.
struct FssVolume {
    enum class State {
        Unmounted,
        Saved,     // the system file describes the medium, and must be dropped before anything changes
        Changed,   // no locator is live; the close writes a new system file
        Doubtful,  // a change failed half-way or the medium was upset, so it is scanned again before its next use
    };

    std::unique_ptr<FssBlockDevice> device;
    FssBlocks blocks;
    FssTree tree;
    State state = State::Unmounted;
    FssOpenSlots openFiles;
    FssOpenSlots openDirs;
    FssDamageLog damage;
    // Pages that the last scan could not place in the tree: damaged beyond repair, or lying below a directory that is.
    // Nothing erases them, and while there are any the volume keeps no system file, so that each mount finds them.
    std::set<uint32_t> strandedPages;
};

// A volume on that device, not yet mounted. FSS_STATUS_BAD_SIZE.
Result<std::unique_ptr<FssVolume>> fssVolumeOpen(std::unique_ptr<FssBlockDevice> device);

// Loads the tree and repairs what a power cut left. An erased device gives an empty volume; one that holds something
// else gives FSS_STATUS_BAD_HEADER or FSS_STATUS_BAD_VERSION and is not changed. A damaged page costs no more than the
// file that it belongs to.
Result<std::unique_ptr<FssVolume>> fssMount(std::unique_ptr<FssBlockDevice> device);

// Erases everything and leaves the volume mounted, without a root; unmounted when it fails. No file may be open.
PalStatus fssFormat(FssVolume& volume);
// Opens, formats, makes the root directory and closes.
PalStatus fssFormatDevice(std::unique_ptr<FssBlockDevice> device, std::string_view rootPath);

inline bool fssIsMounted(const FssVolume& volume) { return volume.state != FssVolume::State::Unmounted; }

// Saves the tree for a quick mount, and closes the device. No file may be open.
PalStatus fssVolumeClose(std::unique_ptr<FssVolume> volume);

// Bytes of the pages that can be written without a collection.
Result<uint32_t> fssFreeSpace(FssVolume& volume);
// Collects obsolete pages until that much is free. FSS_STATUS_VOLUME_FULL when it cannot be.
PalStatus fssReserveSpace(FssVolume& volume, uint64_t bytes);

}  // namespace ksr
