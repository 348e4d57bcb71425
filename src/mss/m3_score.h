// The scores that applications see of engine M3: from 0 to 3000, growing with the logarithm of the odds against a false
// match.
#pragma once

#include <cstdint>

namespace ksr {

// For a rate on the engine's scale, from m3GetScore.
uint32_t m3SimilarityScore(int32_t falseMatchRate);

// What a score must exceed to be a match. The client's accuracy values 100000 and 1000000 are levels 2 and 3; every
// other value is level 1.
uint32_t m3ScoreThreshold(uint32_t accuracy);

}  // namespace ksr
