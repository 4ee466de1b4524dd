#include "core/services/datetime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "core/platform/clock.h"
#include "tests/support/civil_time.h"

namespace fcore {
namespace {

// The expected texts below are those of Central European time. The zone is read once per
// process, so it is set before any test runs.
const bool zone_set = [] { return ::setenv("TZ", "Europe/Berlin", 1) == 0; }();

// A wall-clock date and time counted as it stands, without a zone: the value that the date
// syntax gives for it.
TimeValue wall(int year, int month, int day, int hour, int minute, int second) {
  return test_support::civil_seconds(year, month, day, hour, minute, second);
}

// Monday 15 July 2024, 13:45:27 in Berlin (summer time, UTC+2).
constexpr TimeValue now = 1721043927;

TEST(ParseDateTime, DatesAndTimes) {
  ASSERT_TRUE(zone_set);
  struct Case {
    const char* text;
    TimeValue value;
  } cases[] = {
      {"12.03.99", wall(1999, 3, 12, 13, 45, 27)},
      {"12.03.1999,10:00", wall(1999, 3, 12, 10, 0, 27)},
      {"12.3.", wall(2024, 3, 12, 13, 45, 27)},
      {"12.3.2000_10:00:05", wall(2000, 3, 12, 10, 0, 5)},
      // A year of one or two digits is 20yy below 70, else 19yy.
      {"12.3.05", wall(2005, 3, 12, 13, 45, 27)},
      {"18.12.26,0:0:0", wall(2026, 12, 18, 0, 0, 0)},
      {"1.1.69,0:0:0", wall(2069, 1, 1, 0, 0, 0)},
      {"1.1.70,0:0:1", wall(1970, 1, 1, 0, 0, 1)},
      {"1.1.00,0:0:0", wall(2000, 1, 1, 0, 0, 0)},
      {"1.1.9,0:0:0", wall(2009, 1, 1, 0, 0, 0)},
      {"1.1.099,0:0:0", wall(1999, 1, 1, 0, 0, 0)},  // three digits count from 1900
      {"1.1.0026,0:0:0", wall(1926, 1, 1, 0, 0, 0)},
      {"1.1.9999,0:0:0", wall(9999, 1, 1, 0, 0, 0)},
      // yyyy-mm-dd, alone or with a time after ",", "_" or "T".
      {"2026-12-18", wall(2026, 12, 18, 13, 45, 27)},
      {"2026-12-18,10:00", wall(2026, 12, 18, 10, 0, 27)},
      {"2026-12-18_10:00:05", wall(2026, 12, 18, 10, 0, 5)},
      {"2026-12-18T10:00:05", wall(2026, 12, 18, 10, 0, 5)},
      {"2026-12-18T10:00:05Z", wall(2026, 12, 18, 10, 0, 5)},  // text after the seconds
      {" 2026-1-5T23:59:59", wall(2026, 1, 5, 23, 59, 59)},
      {"2026-02-30", wall(2026, 3, 2, 13, 45, 27)},
      {"2024-02-29T0:0:0", wall(2024, 2, 29, 0, 0, 0)},
      {"1850-01-01T00:00:00", wall(1850, 1, 1, 0, 0, 0)},  // the year as written
      {"0026-01-01T00:00:00", wall(26, 1, 1, 0, 0, 0)},
      {"12.3.99, 10:00", wall(1999, 3, 12, 10, 0, 27)},
      {" 12 . 3 . 99", wall(1999, 3, 12, 13, 45, 27)},
      {"10:00", wall(2024, 7, 15, 10, 0, 27)},
      {",10:00", wall(2024, 7, 15, 10, 0, 27)},
      {"_10:00:30", wall(2024, 7, 15, 10, 0, 30)},
      {"10:00:30abc", wall(2024, 7, 15, 10, 0, 30)},
      {"10:00:30,11:15", wall(2024, 7, 15, 11, 15, 30)},  // the seconds stay
      {"", wall(2024, 7, 15, 13, 45, 27)},
      {"12.3.99,", wall(1999, 3, 12, 13, 45, 27)},
      // Out-of-range fields roll over.
      {"31.02.99", wall(1999, 3, 3, 13, 45, 27)},
      {"1.13.99", wall(2000, 1, 1, 13, 45, 27)},
      {"0.3.99", wall(1999, 2, 28, 13, 45, 27)},
      {"0.3.2000", wall(2000, 2, 29, 13, 45, 27)},
      {"10:00:75", wall(2024, 7, 15, 10, 1, 15)},
      {"12.3.99,25:00:00", wall(1999, 3, 13, 1, 0, 0)},
      {"31.12.99,23:59:60", wall(2000, 1, 1, 0, 0, 0)},
      // Without a day in the text the hours carry into the current day.
      {"25:00:00", wall(2024, 7, 16, 1, 0, 0)},
      // A negative number or a month of 0 counts as not given.
      {"-1.3.99", wall(1999, 3, 15, 13, 45, 27)},
      {"1.0.99", wall(1999, 7, 1, 13, 45, 27)},
      {"12.3.99-5:30", wall(1999, 3, 12, 13, 30, 27)},
      // 2100 is no leap year.
      {"29.2.2100,0:0:0", wall(2100, 3, 1, 0, 0, 0)},
      // Four-digit years below 1900 count from 1900; values past 2038 do not wrap.
      {"1.1.1850,0:0:0", wall(3750, 1, 1, 0, 0, 0)},
      {"1.1.2040,12:00:00", wall(2040, 1, 1, 12, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_date_time(c.text, false, now), c.value) << '"' << c.text << '"';
  }
}

TEST(ParseDateTime, InvalidTexts) {
  const char* texts[] = {
      "12", "12.", "12.3", "10:", "abc", "12.3.99 ,10:00", "12.3.99 ", "10:00abc", "12.3.99x",
      "-", "12.-.99", "10:-", "1.3.99,10", "1.3.99,10:00:", "10:00:30,x", "12.3.99-5",
      // A year of more than four digits is a slip.
      "1.1.20011", "1.1.02001", "1.1.20011,10:00", "20011-01-01", "1.1.12345678901234567890",
      // yyyy-mm-dd and nothing near it.
      "26-12-18", "18-12-2026", "2026-12", "2026-12-", "2026-123-01", "2026-12-181",
      "2026 -12-18", "2026- 12-18", "2026-12-18 10:00", "2026-12-18x", "2026-12-18T10",
      "2026-12-18T10:", "2026/12/18", "2026--12-18", "2026-12--1", "2026-+1-01", "-2026-12-18",
      "12.3.99T10:00", "T10:00",
      // A text that stands for exactly the start of 1970 reads as invalid as well.
      "1.1.70,0:0:0",
  };
  for (const char* text : texts) {
    EXPECT_EQ(parse_date_time(text, false, now), 0) << '"' << text << '"';
    EXPECT_EQ(parse_date_time(text, true, now), 0) << '"' << text << '"';
  }
}

TEST(ParseDateTime, Differences) {
  struct Case {
    const char* text;
    TimeValue seconds;
  } cases[] = {
      {"1:30", 5400 + 27},  // the seconds not given are the current second
      {"1:30:00", 5400},
      {"25:00:00", 3600},  // whole days are dropped
      {"0:90:00", 5400},
      {"12.3.99,2:00:00", 7200},  // a date has no effect
      {"2026-12-18T02:00:00", 7200},
      {"0:0:0", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_date_time(c.text, true, now), c.seconds) << '"' << c.text << '"';
  }
}

TEST(ParseDateTime, CurrentTimeOnlyFillsMissingFields) {
  EXPECT_EQ(parse_date_time("13.03.2000,14:05:09", false), wall(2000, 3, 13, 14, 5, 9));
  EXPECT_EQ(parse_date_time("2:00:00", true), 7200);
}

TEST(FormatFileTime, LocalTimes) {
  ASSERT_TRUE(zone_set);
  struct Case {
    TimeValue value;
    const char* text;
  } cases[] = {
      {952952709, "Mo, 13.03.2000, 14:05:09"},
      {now, "Mo, 15.07.2024, 13:45:27"},
      {0, "Do,  1.01.1970,  1:00:00"},
      {-1, "Do,  1.01.1970,  0:59:59"},
      {-31536000, "Mi,  1.01.1969,  1:00:00"},
      {4102444800, "Fr,  1.01.2100,  1:00:00"},
      {INT64_MAX, "<<,  1.01.1980,  0:00:00"},
      {INT64_MIN, "<<,  1.01.1980,  0:00:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_file_time(c.value), c.text) << c.value;
  }
}

TEST(Clock, CurrentTimeIsConvertible) {
  std::tm local{};
  ASSERT_TRUE(local_time(current_time(), local));
  EXPECT_GE(local.tm_year, 124);
}

}  // namespace
}  // namespace fcore
