// An optional stage for poor images: strengthens the dominant ridge frequency of each tile of 32 x 32 pixels.
#pragma once

#include "mss/matchers/ksrqz/extract/working_image.h"

namespace ksr::m3 {

// The stage needs room for this many rows behind the image.
inline constexpr int kEnhancementRows = 32;

// The image lies at the start of `buffer`. The rows behind it are overwritten.
void enhanceInFrequencyDomain(const WorkingImage& image, std::span<uint8_t> buffer);

}  // namespace ksr::m3
