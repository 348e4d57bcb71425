// Checksums against accidents, not against attackers. To continue one, pass the result so far. Any thread.
#pragma once

#include "ksr/crypto.h"
#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

uint32_t palCryptoCrc32(ByteView data, uint32_t initial = 0);    // IEEE 802.3
uint32_t palCryptoAdler32(ByteView data, uint32_t initial = 1);  // RFC 1950

// PAL_STATUS_INVALID_PARAMETER for an algorithm that is neither.
Result<uint32_t> palCryptoChecksum(uint32_t initial, ByteView data, PalCryptoAlgorithm algorithm);

}  // namespace ksr
