// The frame around every change to a mounted volume. For the file system's own sources.
#pragma once

#include <functional>

#include "dss/fss/volume.h"

namespace ksr {

// Brings a doubtful volume back in step with its medium, which replaces its tree. Call it before looking into the
// tree. PAL_STATUS_FAILED for a volume that is not mounted.
PalStatus fssSettle(FssVolume& volume);

// Drops the system file, runs the steps and flushes. The volume must be settled.
//
// No step cleans up after a failure: it leaves the medium as a power cut would have, and the volume doubtful, so the
// scan that repairs the one repairs the other.
PalStatus fssChange(FssVolume& volume, const std::function<PalStatus()>& steps);

// The content of an entry, from pages that are all checked, or have one flipped bit put right. FSS_STATUS_BAD_CHECK.
Result<Bytes> fssReadContent(FssVolume& volume, const FssTreeNode& node);

// A page as the check value says that it was written. FSS_STATUS_BAD_CHECK.
Result<FssPage> fssReadSoundPage(FssVolume& volume, uint32_t address);

}  // namespace ksr
