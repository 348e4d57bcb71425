// The time of day in the machine's time zone, by the clock of pal/clock.h. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "pal/clock.h"

namespace ksr {

struct LocalTime {
    int year;   // in full
    int month;  // 1 to 12
    int day;    // 1 to 31
    int hour;
    int minute;
    int second;
};

LocalTime palTimeGetLocal(uint32_t secondsSince1970 = palTimeGetSeconds());

// Day << 27 | month << 23 | years since 1900 << 16 | hour << 11 | minute << 5 | second / 2. From 2028 on the year
// reaches into the month's bits; stored volumes hold this form, so it stays.
uint32_t palTimeGetPacked(const LocalTime& time = palTimeGetLocal());

enum class TimeForm {
    DateAndTime,  // 2026-03-5_07-08-09, fit for a file name
    TimeOnly,     // 07:08:09
};
std::string palTimeFormatLocal(TimeForm form, const LocalTime& time = palTimeGetLocal());

}  // namespace ksr
