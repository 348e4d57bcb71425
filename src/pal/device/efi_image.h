// The sensor's pre-boot image, which ships in a signed resource library.
#pragma once

#include <string>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

// Fills `image` with the resource of that name ("#200" names resource number 200). No code of the library runs unless
// its signature verifies (else PAL_STATUS_VERIFY_FAILED) and is the vendor's. PAL_STATUS_OS_ERROR for another signer,
// or a missing library or export; otherwise the export's own status.
PalStatus palSensorGetEfiImage(const std::string& imageName, ByteSpan image);

}  // namespace ksr
