// The kernels of directional smoothing: for each orientation, a line 11 pixels long and 1 wide through the centre.
#pragma once

#include <array>

#include "mss/matchers/ksrm1/geometry.h"

namespace ksr::m1 {

inline constexpr int kKernelTotal = 11 * 101 * 101;
inline constexpr int kKernelReach = 6;
inline constexpr int kMostTapPairs = 15;

// A weight that applies at an offset and at its opposite.
struct TapPair {
    Point offset;
    int weight;
};

struct Kernel {
    int centre;
    std::array<TapPair, kMostTapPairs> taps;  // those left over weigh nothing
};

// `orientation` is 0 to 119.
const Kernel& directionalKernel(int orientation);

}  // namespace ksr::m1
