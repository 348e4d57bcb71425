// The full scan: the tree and the block table from the pages themselves, and the repair of what a power cut left.
#pragma once

#include "dss/fss/volume.h"

namespace ksr {

// No locator may be live. It can itself be cut off at any moment. The tree is replaced only when it succeeds, and has
// no system file. Only the device's failures fail it: a damaged page is put right if one bit flipped, and otherwise
// given up with its file, and both go to the event log.
PalStatus fssScanVolume(FssVolume& volume);

}  // namespace ksr
