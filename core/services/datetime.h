// Dates and times: the date syntax "[dd.mm.[[yy]yy][,hh:mm[:ss]]" of the options DAY, OLD,
// YOUNGER and TIMEDIFF, also written yyyy-mm-dd[(,|_|T)hh:mm[:ss]], and the display form of a
// file time. Time values are 64-bit seconds since 1970-01-01 00:00:00.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fcore {

using TimeValue = int64_t;

// The value of `text` (a time difference in seconds with `is_difference`); 0 when invalid.
// Fields the text leaves out come from the current local date and time. A year of one or two
// digits is 20yy below 70, else 19yy; a year of more than four digits is invalid.
TimeValue parse_date_time(std::string_view text, bool is_difference);
// The same with the current time given, for callers (and tests) that fix the clock.
TimeValue parse_date_time(std::string_view text, bool is_difference, TimeValue now);

// "Mo, 13.03.2000, 14:05:09" in local time, or "<<,  1.01.1980,  0:00:00" for a value that
// cannot be converted. 24 characters either way.
std::string format_file_time(TimeValue value);

}  // namespace fcore
