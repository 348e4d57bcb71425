// Most sensors send each row through a high-pass on its way out. This undoes it, by integrating in the order in which
// the row was read.
#pragma once

#include "ids/imagers/setup.h"

namespace ksr {

// Restores the greys of a whole line's samples in one piece, stretched to the full range. A line without contrast stays
// as it is.
void restoreLine(const IrSetup& setup, ByteSpan samples);

// The same for the pixels of an image row, piece by piece where the sensor's analog chain starts afresh.
void restoreRow(const IrSetup& setup, ByteSpan pixels);

// What the baseline adds to each pixel of a restored row.
std::vector<int8_t> restoredBaseline(const IrSetup& setup);

}  // namespace ksr
