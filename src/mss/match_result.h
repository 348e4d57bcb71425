// The outcome of one identification or comparison. A plain value.
#pragma once

#include <cstdint>

namespace ksr {

struct MatchResultRecord {
    uint32_t index = 0;  // of the reported template in the list that was searched
    uint32_t score = 0;  // on the engine's own scale
    uint32_t userId = 0;
    uint32_t finger = 0;
    bool matched = false;
    uint32_t enrollUpdate = 0;  // for an engine that adapts its templates; neither does
};

}  // namespace ksr
