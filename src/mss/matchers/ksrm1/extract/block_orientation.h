// The ridge flow at a coarse scale: the map that goes into the template and shows where the singular points are.
#pragma once

#include "mss/matchers/ksrm1/extract/pixel_orientation.h"

namespace ksr::m1 {

// One cell for each whole block, estimated over it and the blocks around it.
OrientationField m1BlockOrientation(const Image& image, int contrastFloor);

// Keeps the orientations of the blocks that lie among mostly coherent ones.
Image m1FilterBlockOrientation(const OrientationField& blocks, int coherentBelow);

}  // namespace ksr::m1
