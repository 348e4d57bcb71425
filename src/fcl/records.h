// From items to records and back. Pure functions.
#pragma once

#include <optional>

#include "fcl/item.h"
#include "pal/result.h"

namespace ksr {

// One record, or a pair. PAL_STATUS_INVALID_PARAMETER for an unknown kind, or a value that the kind cannot hold.
Result<std::vector<FclRecord>> fclItemEncode(const FclItem& item);

// The other type of a pair, either of which may come first in a file.
std::optional<uint32_t> fclCompanionType(uint32_t type);

// `companion` is null when the type has none, or the file lacks it. FCL_STATUS_TOO_SHORT or FCL_STATUS_MALFORMED for
// records that do not hold what they should, and FCL_STATUS_MISFIT for an odd few.
Result<FclItem> fclItemDecode(const FclRecord& record, const FclRecord* companion);

}  // namespace ksr
