// A date and time of the calendar counted as UTC seconds, without a zone: what the date syntax
// gives for a wall-clock time, and the file time a test sets where the programs run with
// TZ=UTC. Unit and end-to-end tests share it.
#pragma once

#include <cstdint>
#include <ctime>

namespace test_support {

inline int64_t civil_seconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return static_cast<int64_t>(::timegm(&fields));
}

}  // namespace test_support
