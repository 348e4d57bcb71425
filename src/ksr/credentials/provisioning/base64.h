// Base64 (RFC 4648) as the provisioning service writes it: in lines of 64 characters. Any thread.
#pragma once

#include <string>

#include "pal/bytes.h"
#include "pal/result.h"

namespace ksr {

// CR LF stands between lines, and none after the last.
std::string ksrBase64Encode(ByteView bytes);

// Skips line ends between groups, and ignores what follows a padded group. KSR_STATUS_SERVICE_EXCHANGE_FAILED for any
// other character, or a group that is not whole.
Result<Bytes> ksrBase64Decode(std::string_view text);

}  // namespace ksr
