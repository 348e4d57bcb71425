// std::localtime and std::gmtime in a form that any thread may call.
#pragma once

#include <cstdint>
#include <ctime>

namespace ksr {

std::tm osLocalTime(uint32_t secondsSince1970);
std::tm osUtcTime(uint32_t secondsSince1970);

}  // namespace ksr
