/*
 * Breaks a time in seconds down into local calendar fields, and turns such fields into a packed
 * 32-bit number or into text.
 */
#include "pal/local_time.h"

#include "pal/os/time_zone.h"
#include "pal/text.h"

namespace ksr {

constexpr int kBaseYear = 1900;

LocalTime palTimeGetLocal(uint32_t secondsSince1970) {
    const std::tm time = osLocalTime(secondsSince1970);
    // std::tm counts years from 1900 and months from 0.
    return {time.tm_year + kBaseYear, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec};
}

uint32_t palTimeGetPacked(const LocalTime& time) {
    // Unsigned before the shift, since a day from 16 on reaches the top bit. 2026-03-05 07:08:09
    // packs to 0x29FE3904; the 9 seconds are stored as 4.
    const auto field = [](int value, int shift) { return static_cast<uint32_t>(value) << shift; };
    return field(time.day, 27) | field(time.month, 23) | field(time.year - kBaseYear, 16) | field(time.hour, 11) |
           field(time.minute, 5) | field(time.second / 2, 0);
}

std::string palTimeFormatLocal(TimeForm form, const LocalTime& time) {
    if (form == TimeForm::TimeOnly) return palFormat("%.2d:%.2d:%.2d", time.hour, time.minute, time.second);
    return palFormat("%.4d-%.2d-%d_%.2d-%.2d-%.2d", time.year, time.month, time.day, time.hour, time.minute,
                     time.second);
}

}  // namespace ksr
