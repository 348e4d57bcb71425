// Stage 10: puts the candidates through verification and keeps the best.
#pragma once

#include "mss/matchers/ksrqz/extract/observer.h"

namespace ksr::m3 {

inline constexpr size_t kMostDetected = 68;

// Best first, in pixels of the phase image.
Minutiae detectMinutiae(const WorkingImage& phase, const TensorField& tensors, const ExtractionParams& params,
                        ExtractionObserver& observer);

}  // namespace ksr::m3
