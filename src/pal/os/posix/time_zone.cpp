#include "pal/os/time_zone.h"

namespace ksr {

std::tm osLocalTime(uint32_t secondsSince1970) {
    const std::time_t time = secondsSince1970;
    std::tm local{};
    localtime_r(&time, &local);
    return local;
}

}  // namespace ksr
