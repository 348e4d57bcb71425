// Stage 3: estimates the ridge orientation of each block from the image's second derivatives.
#pragma once

#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

// Gives each block the doubled-angle vector of its Hessian, weighted by the Laplacian so that ridges and valleys vote
// alike. Blocks with too little structure, and the last row of blocks, get (0, 0).
void estimateBlockOrientation(const WorkingImage& image, const OrientationField& field);

}  // namespace ksr::m3
