/*
 * Compares windows of samples using integer sums only. The sums are kept apart from the measures
 * derived from them, so that they can be slid or added before correlation() or residual() is asked
 * for. The integer square root stands on its own.
 */
#include "ids/imagers/correlation.h"

#include <cstdlib>

namespace ksr {
namespace {

// covariance / spread in 128ths, rounded.
int64_t slope(int32_t covariance, int32_t spread) {
    // Dividing the spread first avoids the multiplication; spread / 256 is half the divisor, for
    // rounding.
    if (spread >= 256) return (covariance + spread / 256) / (spread / 128);
    return (int64_t{covariance} * 128 + spread / 2) / spread;
}

}  // namespace

WindowStatistics WindowStatistics::of(Window window) {
    int32_t sum = 0;
    for (const uint8_t sample : window) sum += sample;
    return {kWindowSize, sum, dotProduct(window, window)};
}

WindowPair WindowPair::of(Window first, Window second) {
    return {WindowStatistics::of(first), WindowStatistics::of(second), dotProduct(first, second)};
}

int WindowPair::correlation() const {
    // Fits 32 bits for two added windows at most: 128 * 128 * 255 * 255 is 1,065,369,600.
    const int32_t covariance = a.count * dot - a.sum * b.sum;
    if (covariance < 0) return 0;
    if (covariance == 0) return a.spread() == 0 && b.spread() == 0 ? kFlatCorrelation : 0;
    // A positive covariance implies that neither spread is 0. A window and its double give slopes
    // of 256 and 64, hence 16384.
    const int64_t product = slope(covariance, a.spread()) * slope(covariance, b.spread());
    return static_cast<int>(std::min<int64_t>(product, kFlatCorrelation));
}

// If b is a plus 3, dot exceeds the sum of squares by 3 * a.sum, which is what is subtracted.
int WindowPair::residual() const { return std::abs(dot - a.sum * ((b.sum - a.sum) / a.count) - a.sumOfSquares); }

int32_t dotProduct(Window a, Window b) {
    int32_t sum = 0;
    for (size_t i = 0; i < kWindowSize; ++i) sum += int16_t{a[i]} * int16_t{b[i]};
    return sum;
}

uint32_t dliIntSqrt(uint32_t value) {
    uint32_t root = 0;
    // Tries each bit from the highest. For 30 it keeps 4, rejects 6 and keeps 5.
    for (uint32_t bit = 1 << 15; bit != 0; bit >>= 1) {
        if ((root | bit) * (root | bit) <= value) root |= bit;
    }
    return root;
}

}  // namespace ksr
