// The rows of the module tables: the modules that the simulator has (docs/simulator.md).
#pragma once

#include <cstdint>

namespace ksr {

struct ScsModuleTableRow {
    uint16_t moduleIndex;
    uint16_t flexId;
    char name[20];  // padded with spaces
};

inline constexpr ScsModuleTableRow kSorvixModules[] = {
    {21, 14, "KSN130 flex type 14"},
    {27, 19, "KSN130 flex type 19"},
    {44, 58, "KSN130 flex type 58"},
};

inline constexpr ScsModuleTableRow kPelmoModules[] = {
    {9, 128, "Pelmo flex type 128"},
};

}  // namespace ksr
