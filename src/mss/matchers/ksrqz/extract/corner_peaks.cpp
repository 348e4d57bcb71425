/*
 * Picks the strongest corner of a small block and then compares it with its surroundings, which
 * reach into the neighbouring blocks. The response is computed afresh for each place, so nothing
 * is kept between calls.
 */
#include "mss/matchers/ksrqz/extract/corner_peaks.h"

namespace ksr::m3 {
namespace {

// The determinant of the tensor less the threshold: the product of what the eigenvalues exceed it by.
int32_t cornerResponse(Tensor tensor, int32_t threshold) {
    const int32_t product = (tensor.xx - threshold) * (tensor.yy - threshold) - square(tensor.xy);
    // Two eigenvalues below the threshold also give a positive product; the test of the trace
    // rules them out.
    return tensor.xx + tensor.yy > 2 * threshold ? std::max(product, 0) : 0;
}

}  // namespace

std::optional<Point> peakOfBlock(const TensorField& tensors, Point corner, int32_t threshold) {
    Point peak;
    int32_t strongest = 0;
    for (int j = corner.y; j < corner.y + kPeakBlockSize; ++j) {
        for (int k = corner.x; k < corner.x + kPeakBlockSize; ++k) {
            const int32_t response = cornerResponse(tensors.at({k, j}), threshold);
            if (response <= strongest) continue;
            strongest = response;
            peak = {k, j};
        }
    }
    // Must precede the scan below, which reads kPeakReach rows further down.
    if (strongest == 0 || peak.y + kPeakReach >= tensors.validRows()) return std::nullopt;

    for (int j = peak.y - kPeakReach; j <= peak.y + kPeakReach; ++j) {
        for (int k = peak.x - kPeakReach; k <= peak.x + kPeakReach; ++k) {
            // Only a stronger place defeats the peak, so equal peaks of neighbouring blocks both
            // survive.
            if (cornerResponse(tensors.at({k, j}), threshold) > strongest) return std::nullopt;
        }
    }
    return peak;
}

}  // namespace ksr::m3
