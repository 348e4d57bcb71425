// Grows the ridges of a synthetic finger.
#pragma once

#include "sim/fingers/picture.h"

namespace ksr::sim {

// Ridges from edge to edge as a full-range sine wave, flowing round the cores and deltas that the seed chooses.
Picture growRidges(uint32_t seed, int width, int height);

}  // namespace ksr::sim
