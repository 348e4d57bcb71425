#include "pal/os/authenticode.h"

namespace ksr {

Result<std::string> palFileVerifiedSigner(const std::filesystem::path&) { return palFail(PAL_STATUS_VERIFY_FAILED); }

}  // namespace ksr
