// The foreground map in a compact record: its outline, row by row, as changes from the row before. Holes within a row
// are not kept.
#pragma once

#include "mss/matchers/ksrqz/finger_view.h"
#include "mss/matchers/ksrqz/status.h"
#include "pal/bytes.h"

namespace ksr::m3 {

// kInternalError for an empty map, which has no code.
Outcome<Bytes> writeForegroundMap(const ForegroundMap& map);

// Sets the cells in an empty map. Running out of bytes shows in the reader.
Status readForegroundMap(ByteReader& reader, ForegroundMap& map);

}  // namespace ksr::m3
