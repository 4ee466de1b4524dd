// Clock services of the platform: the current time, and the local calendar date and time of a
// time value. The local time zone is read once per process, on the first conversion, so that
// converting the time of every listed file costs no more than the arithmetic.
#pragma once

#include <cstdint>
#include <ctime>

namespace fcore {

// Seconds since 1970-01-01 00:00:00 UTC.
int64_t current_time();

// Fills `out` with the local date, time and weekday of `value` (seconds since 1970-01-01
// 00:00:00 UTC, earlier times negative); false when the system cannot convert the value.
bool local_time(int64_t value, std::tm& out);

}  // namespace fcore
