// Random bytes from the system's cryptographic generator. Any thread.
#pragma once

#include "pal/result.h"
#include "pal/secret.h"

namespace ksr {

PalStatus palCryptoRng(ByteSpan buffer);

// PAL_STATUS_INVALID_PARAMETER unless the length is 16, 24 or 32.
Result<SecretBytes> palCryptoAesKeyGenerate(size_t length);

}  // namespace ksr
