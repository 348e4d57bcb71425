// The table of numbers with which a client steers its captures, matchers and workflows.
#pragma once

#include <array>
#include <cstdint>

#include "ksr/client.h"

namespace ksr {

// What KSR_PARAM_ACCURACY holds at each KsrAccuracyLevel, from level 1 on.
inline constexpr std::array<int32_t, 3> kAccuracyOfLevel{10000, 100000, 1000000};

constexpr int32_t accuracyOfLevel(KsrAccuracyLevel level) { return kAccuracyOfLevel.at(level - KSR_ACCURACY_LEVEL_1); }

// Indexed by KsrParameterId; index 0 holds nothing. A capture takes a copy when it starts.
using ClientParameters = std::array<int32_t, KSR_PARAM_LAST + 1>;

inline constexpr ClientParameters kDefaultClientParameters = [] {
    ClientParameters table{};
    table[KSR_PARAM_SAVE_IMAGE] = 1;
    table[KSR_PARAM_SAVE_RAW_DATA] = 1;
    table[KSR_PARAM_MATCHER_6] = 4;
    table[KSR_PARAM_PROGRESS_IMAGES] = 1;
    table[KSR_PARAM_ENROLL_CAPTURES] = 12;
    table[KSR_PARAM_STORED_14] = 1;
    table[KSR_PARAM_ACCURACY] = accuracyOfLevel(KSR_ACCURACY_LEVEL_2);
    table[KSR_PARAM_CAPTURE_MODE] = -1;
    table[KSR_PARAM_STORED_17] = 5000;
    table[KSR_PARAM_ENROLL_UNUSABLE_LIMIT] = 6;
    table[KSR_PARAM_STORED_22] = 3;
    return table;
}();

}  // namespace ksr
