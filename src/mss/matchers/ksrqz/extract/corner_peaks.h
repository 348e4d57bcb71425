// Stage 8: finds the candidates for minutiae, the places where the phase image changes in two directions at once.
#pragma once

#include <optional>

#include "mss/matchers/ksrqz/extract/tensor_field.h"

namespace ksr::m3 {

// The tensor field is searched in blocks of 3 x 3 places, the first of which has its corner at (2, 2).
inline constexpr int kPeakBlockSize = 3;
inline constexpr int kPeakReach = 2;

// The strongest corner of the block at `corner`, unless a place within two of it is stronger. A corner is a place where
// both eigenvalues of the tensor exceed the threshold.
std::optional<Point> peakOfBlock(const TensorField& tensors, Point corner, int32_t threshold);

// Calls `visit` with each peak's place in the tensor field.
template <class Visitor>
void forEachCornerPeak(const TensorField& tensors, int32_t threshold, Visitor visit) {
    constexpr int kRightMargin = 4;
    for (int j = kPeakReach; j + kPeakBlockSize <= tensors.validRows(); j += kPeakBlockSize) {
        for (int k = kPeakReach; k + kPeakBlockSize + kPeakReach <= tensors.width(); k += kPeakBlockSize) {
            const std::optional<Point> peak = peakOfBlock(tensors, {k, j}, threshold);
            if (peak && peak->x < tensors.width() - kRightMargin) visit(*peak);
        }
    }
}

}  // namespace ksr::m3
