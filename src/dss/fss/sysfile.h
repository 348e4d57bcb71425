// The system file: a snapshot of the tree and the block table, which spares the next mount a scan of every page.
//
// It is a hidden file in blocks of its own, and is found through locators in their headers. It is trusted for as long
// as those are live, so they are killed before anything else on the medium changes.
#pragma once

#include "dss/fss/volume.h"

namespace ksr {

inline constexpr uint8_t kFssSysfileMajor = 2;
inline constexpr uint8_t kFssSysfileMinor = 1;

// Its entry under the root, or null.
FssTreeNode* fssSysfileNode(FssTree& tree);

// Reads only. After any failure the volume must be scanned; FSS_STATUS_NO_SYSTEM_FILE is the usual one.
PalStatus fssLoadSysfile(FssVolume& volume);

// For a changed volume, which is saved afterwards. Does nothing without a root or reserved blocks.
PalStatus fssWriteSysfile(FssVolume& volume);

// Durable when it returns.
PalStatus fssKillLocators(FssVolume& volume);
// Kills the locators, then removes the file.
PalStatus fssDropSysfile(FssVolume& volume);

}  // namespace ksr
