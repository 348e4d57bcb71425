// The power-cut test of a volume, over any block device.
//
// A workload of creations, rewrites, removals and remounts runs once, long enough to force collections, while its
// writes and erases are recorded. Then, for each of those, the device is given the bytes that a cut at that moment
// could have left, in several ways, and mounted. The recovery is recorded and cut in its turn.
//
// Every time, the volume must mount, hold exactly what it did before or after the operation that was cut, still be able
// to use all of its free space, and keep what is written next. Failures go to GoogleTest.
#pragma once

#include <functional>

#include "dss/fss/block_device.h"

namespace ksr::test {

struct PowerCutPlan {
    uint32_t seed = 1;
    size_t operations = 60;
    size_t longestFile = 3000;
    uint32_t namesEach = 3;  // files in each of three directories
    size_t stride = 1;       // cut one write in so many; erases and writes to block headers are always cut
    size_t secondCuts = 2;   // at random moments of each recovery
};

struct PowerCutReport {
    size_t cuts = 0;
    size_t erases = 0;       // in the workload
    size_t pagesCopied = 0;  // by its collections
};

// Powers the medium up. The device that it gave before has been destroyed by then, not always after a close.
using OpenDevice = std::function<std::unique_ptr<FssBlockDevice>()>;

// Erases the medium first, and stops at the first failure.
PowerCutReport runPowerCuts(const OpenDevice& open, const PowerCutPlan& plan);

}  // namespace ksr::test
