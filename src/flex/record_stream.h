// Record scripts: {u16 kind, u16 length, payload}, back to back. Configuration sets and the parameters of the capture
// command have this form. Records are views into the script, which must outlive them.
#pragma once

#include <functional>
#include <optional>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

struct ScsRecord {
    uint16_t kind;
    ByteView payload;
};

// Visits the records in order until `visit` returns true. PAL_STATUS_FAILED on reaching one that runs past the end.
PalStatus scsRecordStreamForEach(ByteView script, const std::function<bool(const ScsRecord&)>& visit);

// The first record of that kind, if any. PAL_STATUS_FAILED when the script breaks off before one is found.
Result<std::optional<ScsRecord>> scsRecordStreamFind(ByteView script, uint16_t kind);

}  // namespace ksr
