// The full scan: the tree and the block table from the pages themselves, and the repair of what a power cut left.
#pragma once

#include "dss/fss/volume.h"

namespace ksr {

// No locator may be live. It can itself be cut off at any moment. The tree is replaced only when it succeeds, and has
// no system file. A damaged page is put right where the check value tells which bits flipped; otherwise it is given up
// with its file, or with what lies below it if it is a directory's, and kept as it stands. Both go to the event log.
// Besides the device's failures, only a damaged root fails it, with FSS_STATUS_BAD_CHECK, and then no page is changed.
PalStatus fssScanVolume(FssVolume& volume);

}  // namespace ksr
