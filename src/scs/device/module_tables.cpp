#include "scs/device/module_tables.h"

#include <algorithm>
#include <span>

#include "scs/device/module_rows.h"

namespace ksr {
namespace {

uint16_t scsFlexIdTableLookup(uint32_t moduleIndex, std::span<const ScsModuleTableRow> table) {
    const auto row = std::ranges::find(table, moduleIndex, &ScsModuleTableRow::moduleIndex);
    return row == table.end() ? 0 : row->flexId;
}

}  // namespace

uint16_t scsSorvixFlexIdFromIndex(uint32_t moduleIndex) { return scsFlexIdTableLookup(moduleIndex, kSorvixModules); }

uint16_t scsPelmoFlexIdFromIndex(uint32_t moduleIndex) { return scsFlexIdTableLookup(moduleIndex, kPelmoModules); }

std::optional<std::string_view> scsFlexIdModuleName(uint32_t flexId) {
    const auto row = std::ranges::find(kSorvixModules, flexId, &ScsModuleTableRow::flexId);
    if (row == std::end(kSorvixModules)) return std::nullopt;
    return row->name;
}

}  // namespace ksr
