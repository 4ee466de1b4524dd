// Fuzz target of the date syntax "[dd.mm.[[yy]yy][,hh:mm[:ss]]", also written
// yyyy-mm-dd[Thh:mm[:ss]]. Input: the text of a date option's parameter. The zone is UTC, so
// a value converts back to the fields it came from.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/services/datetime.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int64_t seconds_per_day = 86400;
// Wed, 12.03.2025, 10:20:30 UTC: fills the fields a text leaves out.
constexpr fcore::TimeValue fixed_now = 1741774830;

int64_t floor_mod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const fcore::TimeValue difference = fcore::parse_date_time(text, true, fixed_now);
  const fcore::TimeValue value = fcore::parse_date_time(text, false, fixed_now);

  // A difference is a time of day; a date is its day plus that same time of day.
  FUZZ_CHECK(difference >= 0 && difference < seconds_per_day);
  if (value == 0) return 0;
  FUZZ_CHECK(floor_mod(value, seconds_per_day) == difference);

  std::tm fields{};
  const time_t seconds = static_cast<time_t>(value);
  if (gmtime_r(&seconds, &fields) == nullptr) return 0;
  const long long year = static_cast<long long>(fields.tm_year) + 1900;
  // The display form keeps its 24 characters for every four-digit year.
  if (year >= -999 && year <= 9999) FUZZ_CHECK(fcore::format_file_time(value).size() == 24);

  // The value written back in the full syntax reads as the same value.
  if (year >= 1900 && year <= 9999) {
    char again[64];
    std::snprintf(again, sizeof again, "%d.%d.%lld,%d:%d:%d", fields.tm_mday, fields.tm_mon + 1,
                  year, fields.tm_hour, fields.tm_min, fields.tm_sec);
    FUZZ_CHECK(fcore::parse_date_time(again, false, fixed_now) == value);
  }
  // Written yyyy-mm-ddThh:mm:ss it is the same value, for any four-digit year.
  if (year >= 0 && year <= 9999) {
    char iso[64];
    std::snprintf(iso, sizeof iso, "%04lld-%02d-%02dT%02d:%02d:%02d", year, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    FUZZ_CHECK(fcore::parse_date_time(iso, false, fixed_now) == value);
  }
  // From 1970 to 2069 a two-digit year names the year.
  if (year >= 1970 && year <= 2069) {
    char short_year[64];
    std::snprintf(short_year, sizeof short_year, "%d.%d.%02lld,%d:%d:%d", fields.tm_mday,
                  fields.tm_mon + 1, year % 100, fields.tm_hour, fields.tm_min, fields.tm_sec);
    FUZZ_CHECK(fcore::parse_date_time(short_year, false, fixed_now) == value);
  }
  return 0;
}
