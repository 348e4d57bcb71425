// The settings that switch a whole group of parameters. Each refuses an unknown value with BadValue.
#pragma once

#include "mss/matchers/ksrm1/parameters.h"

namespace ksr::m1 {

// 0 writes whole templates, 1 leaves the map out, 2 the minutia qualities too.
Status m1SetExtractionMode(int mode, Parameters& parameters);

// 0 weighs everything, 1 ignores the map, 2 the minutia qualities too.
Status m1SetSpeedMode(int mode, Parameters& parameters);

Status m1SetPairTableMode(int mode, Parameters& parameters);

// Tunes extraction and matching for one source of images. The modes and thresholds stay.
Status m1ApplyPreset(int preset, Parameters& parameters);

// Chooses the scale and offset under which a score means the same whatever the preset and modes.
Status m1CalibrateScore(Parameters& parameters);

}  // namespace ksr::m1
