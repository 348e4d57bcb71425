#include "pal/os/time_zone.h"

namespace ksr {

std::tm osLocalTime(uint32_t secondsSince1970) {
    const std::time_t time = secondsSince1970;
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

std::tm osUtcTime(uint32_t secondsSince1970) {
    const std::time_t time = secondsSince1970;
    std::tm fields{};
    gmtime_r(&time, &fields);
    return fields;
}

}  // namespace ksr
