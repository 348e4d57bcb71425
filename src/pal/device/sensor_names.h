// The names under which the system lists a sensor.
#pragma once

#include <array>
#include <string_view>

namespace ksr {

inline constexpr std::string_view kSensorName = "Kestrune Sensor";
inline constexpr std::string_view kBootRomName = "09.00.0030Sorvix ROM";  // while it runs its boot ROM
inline constexpr std::array kAcceptedSensorNames{kSensorName, kBootRomName};

}  // namespace ksr
