// The system's verdict on a file's code signature. Only Windows has one; elsewhere no file is signed. Any thread.
#pragma once

#include <filesystem>
#include <string>

#include "pal/result.h"

namespace ksr {

// The display name of the certificate that signed the file, once its whole chain leads to a root that the machine
// trusts. Other certificates that the file merely carries count for nothing. Otherwise PAL_STATUS_VERIFY_FAILED.
Result<std::string> palFileVerifiedSigner(const std::filesystem::path& file);

}  // namespace ksr
