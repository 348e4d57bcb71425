// Every value that belongs to one build or one installation of the library: ids, names, keys and endpoints. Whoever
// ships the library replaces them here, and nowhere else.
#pragma once

#include <cstdint>
#include <string_view>

namespace ksr {

// The name in the certificate with which the vendor's files are signed.
inline constexpr std::string_view kSignerName = "Kestrune Sensors Ltd";

// The USB vendor id of the sensor family, and the class of the device interface that its driver registers.
inline constexpr uint16_t kSensorVendorId = 0x4B53;
inline constexpr std::string_view kSensorInterfaceClass = "{7c1e52b4-9a36-4d08-b5f1-4b53e0a7d219}";

// The Windows service that accompanies the library.
inline constexpr std::string_view kCompanionService = "ksrFPService";

}  // namespace ksr
