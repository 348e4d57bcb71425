// Stage 4: tells finger from background.
#pragma once

#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

// Marks the blocks that have an orientation, then removes specks, fills holes and rounds the outline.
void segmentForeground(const OrientationField& field, const BlockMask& mask);

}  // namespace ksr::m3
