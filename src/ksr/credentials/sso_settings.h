// The installation's constants for single sign-on. What was sealed under one value opens only under the same.
#pragma once

#include "pal/installation.h"
#include "pal/settings.h"

namespace ksr {

inline constexpr std::string_view kSsoKey = R"(SOFTWARE\Kestrune\SSO)";
inline constexpr BinarySetting kSsoPasswordSetting{kSsoKey, "SsoKeyRecordPassword", kSsoKeyRecordPassword};
inline constexpr BinarySetting kSsoIvSetting{kSsoKey, "SsoCapsuleIv", kSsoCapsuleIv};
inline constexpr BinarySetting kSsoUserDataSetting{kSsoKey, "SsoUserDataConstant", kSsoUserDataConstant};

}  // namespace ksr
