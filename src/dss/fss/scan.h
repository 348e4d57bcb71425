// The full scan: the tree and the block table from the pages themselves, and the repair of what a power cut left.
#pragma once

#include "dss/fss/volume.h"

namespace ksr {

// No locator may be live. It can itself be cut off at any moment. The tree is replaced only when it succeeds, and has
// no system file. FSS_STATUS_BAD_CHECK for a committed page that is damaged, PAL_STATUS_FAILED for one of unknown kind.
PalStatus fssScanVolume(FssVolume& volume);

}  // namespace ksr
