// The sensor modules ("flexes") that the chips are mounted on. A module shows its index in a raw line; the tables give
// its FlexId, and its name for the version text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ksr {

// 0 for an index that is in no row.
uint16_t scsSorvixFlexIdFromIndex(uint32_t moduleIndex);
uint16_t scsPelmoFlexIdFromIndex(uint32_t moduleIndex);

// Only Sorvix modules are named.
std::optional<std::string_view> scsFlexIdModuleName(uint32_t flexId);

}  // namespace ksr
