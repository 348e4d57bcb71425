// Firmware 4.60 keeps the start of a swipe in its flash while the host is still waking up.
#pragma once

#include "sim/firmware/scan_request.h"

namespace ksr::sim {

inline constexpr size_t kRingLineSize = 144;

// Lines of 8 bits a pixel as the ring holds them: 4 bits a pixel.
Bytes ringLinesOf(ByteView lines, size_t lineSize);

// Whether that many bytes from the ring's next address, wrapping at its end, are erased.
bool ringHasRoom(const ScanRequest::Ring& ring, size_t length, const FlashChip& flash);
void ringStore(const ScanRequest::Ring& ring, ByteView data, FlashChip& flash);

}  // namespace ksr::sim
