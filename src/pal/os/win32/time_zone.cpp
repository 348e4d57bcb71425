#include "pal/os/time_zone.h"

namespace ksr {

std::tm osLocalTime(uint32_t secondsSince1970) {
    const __time64_t time = secondsSince1970;          // the 32-bit build's time_t ends in 2038
    const std::tm* const local = _localtime64(&time);  // the runtime keeps one for each thread
    return local ? *local : std::tm{};
}

std::tm osUtcTime(uint32_t secondsSince1970) {
    const __time64_t time = secondsSince1970;
    const std::tm* const fields = _gmtime64(&time);
    return fields ? *fields : std::tm{};
}

}  // namespace ksr
