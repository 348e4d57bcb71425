// The kernels of directional smoothing: for each orientation, a line 11 pixels long and 1 wide through the centre.
#pragma once

#include <vector>

#include "mss/matchers/ksrm1/geometry.h"

namespace ksr::m1 {

inline constexpr int kKernelTotal = 11 * 101 * 101;
inline constexpr int kKernelReach = 6;
inline constexpr int kMostTapPairs = 15;

// A weight that applies at an offset and at its opposite.
struct TapPair {
    Point offset;
    int weight;

    bool operator==(const TapPair&) const = default;
};

struct Kernel {
    int centre;
    std::vector<TapPair> taps;
};

// `orientation` is 0 to 119. The table is built at the first call, on any thread.
const Kernel& directionalKernel(int orientation);

}  // namespace ksr::m1
