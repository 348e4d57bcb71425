// The run-length and delta code of a template's orientation map (docs/engine-m1.md).
#pragma once

#include "mss/matchers/ksrm1/features.h"
#include "pal/bytes.h"

namespace ksr::m1 {

// The map has 1 to 128 columns and rows.
Bytes m1EncodeOrientationMap(const Image& map);

// Fails the reader when the codes end early or overrun a row or the map.
Image m1DecodeOrientationMap(ByteReader& in);

}  // namespace ksr::m1
