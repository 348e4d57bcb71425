#include "ids/imagers/setup.h"

#include <numeric>

namespace ksr {

IrBaseline IrBaseline::from(ByteView samples, const IrGeometry& geometry) {
    constexpr int kLowestLevel = 64;
    constexpr int kHighestLevel = 192;

    IrBaseline baseline;
    if (samples.empty()) return baseline;

    const ByteView pixels = samples.first(geometry.flex->pixelCount());
    const int mean = std::accumulate(pixels.begin(), pixels.end(), 0) / static_cast<int>(pixels.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const bool inverted = i >= pixels.size() && geometry.auxiliaryInverted();
        const int offset = inverted ? mean - samples[i] : samples[i] - mean;
        baseline.offsets.push_back(static_cast<int8_t>(std::clamp(offset, -127, 127)));
    }
    baseline.plausible = mean >= kLowestLevel && mean <= kHighestLevel;
    if (baseline.plausible) baseline.level = mean;
    return baseline;
}

void IrBaseline::subtractFrom(ByteSpan samples, size_t first, size_t count) const {
    const size_t end = std::min(first + count, offsets.size());
    for (size_t i = first; i < end; ++i) samples[i] = clampToGrey(samples[i] - offsets[i]);
}

}  // namespace ksr
