// Every value that belongs to one build or one installation of the library: ids, names, keys and endpoints. Whoever
// ships the library replaces them here, and nowhere else.
#pragma once

#include <string_view>

namespace ksr {

// The name in the certificate with which the vendor's files are signed.
inline constexpr std::string_view kSignerName = "Kestrune Sensors Ltd";

// The Windows service that accompanies the library.
inline constexpr std::string_view kCompanionService = "ksrFPService";

}  // namespace ksr
