// The sensor's pre-boot image, which ships in a signed resource library beside this one.
#pragma once

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

// Fills `image` and gives the number of bytes that the resource library reports. No code of that library runs unless
// its signature verifies (else PAL_STATUS_VERIFY_FAILED) and is the expected signer's. PAL_STATUS_OS_ERROR for
// another signer, or a missing library or export; otherwise the export's own status.
Result<size_t> palSensorGetEfiImage(uint32_t imageId, ByteSpan image);

}  // namespace ksr
