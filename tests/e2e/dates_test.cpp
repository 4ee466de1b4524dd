// End-to-end tests of the date options with the two ways of writing a date: dd.mm.yy[yy],
// where a two-digit year below 70 is a year of the 2000s, and yyyy-mm-dd with an optional
// time. Each line deletes from a fresh fixture of files whose times are set, and exactly the
// files the date selects are gone.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "e2e/run_tool.h"
#include "tests/support/civil_time.h"

namespace e2e {
namespace {

// A UTC date and time as a file time (the programs run with TZ=UTC).
int64_t utc(int year, int month, int day, int hour, int minute, int second) {
  return test_support::civil_seconds(year, month, day, hour, minute, second);
}

struct Dated {
  const char* name;
  int64_t mtime;
};

// Days apart, so that the time of day a date without one takes from the clock never decides.
const Dated files[] = {
    {"y1995.txt", utc(1995, 6, 1, 12, 0, 0)},
    {"y2001.txt", utc(2001, 1, 1, 12, 0, 0)},
    {"y2018.txt", utc(2018, 12, 17, 8, 30, 0)},
    {"y2069.txt", utc(2069, 1, 10, 0, 0, 0)},
};

struct Case {
  std::vector<std::string> options;
  std::set<std::string> deleted;
};

using DatesTest = ToolTest;

TEST_F(DatesTest, BothFormsSelectTheFilesTheyName) {
  const Case cases[] = {
      // Two-digit years: 26 is 2026 (as 19yy it would select every file), 00 is 2000 (as
      // 1900 none), 69 is 2069 and 70 is 1970.
      {{"+y18.12.26"}, {"y2069.txt"}},
      {{"+o31.12.00"}, {"y1995.txt"}},
      {{"+~o31.12.00"}, {"y2001.txt", "y2018.txt", "y2069.txt"}},
      {{"+y1.1.69"}, {"y2069.txt"}},
      {{"+o1.1.70"}, {}},
      {{"+d17.12.18"}, {"y2018.txt"}},
      {{"+o1.1.2001,0:0:0", "+y1.6.95,0:0:0"}, {"y1995.txt"}},
      // yyyy-mm-dd, alone and with a time; both ends of a period are included.
      {{"+y2018-12-01"}, {"y2018.txt", "y2069.txt"}},
      {{"+d2018-12-17"}, {"y2018.txt"}},
      {{"+~d2018-12-17"}, {"y1995.txt", "y2001.txt", "y2069.txt"}},
      {{"+o2001-01-01T12:00:00"}, {"y1995.txt", "y2001.txt"}},
      {{"+o2001-01-01_11:59:59"}, {"y1995.txt"}},
      {{"+y2018-12-17,08:30:00", "+o2069-01-10T00:00:00"}, {"y2018.txt", "y2069.txt"}},
      {{"+y2018-12-17T08:30:01"}, {"y2069.txt"}},
  };
  for (const Case& c : cases) {
    ScratchDir fixture;
    for (const Dated& file : files) fixture.write(file.name, file.name, file.mtime);
    RunOptions options;
    options.args = {"-c"};
    options.args.insert(options.args.end(), c.options.begin(), c.options.end());
    options.args.push_back("*.txt");
    options.cwd = fixture.path();
    const RunResult result = run_tool("fdel", options);
    const std::string shown = testing::PrintToString(c.options);
    EXPECT_EQ(result.status, 0) << shown << result.err;
    for (const Dated& file : files) {
      EXPECT_EQ(fixture.exists(file.name), c.deleted.count(file.name) == 0)
          << shown << " " << file.name;
    }
  }
}

}  // namespace
}  // namespace e2e
