// Output that cannot be written is a failure: the listing, the hit lines and the closing
// statistics into /dev/full end the run with one report and status 4, and the run stops at
// the next file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/listing.h"
#include "e2e/run_tool.h"

namespace e2e {
namespace {

const std::string lost_output = "ERROR: cannot write output\nCAUSE: No space left on device\n";

class OutputErrorsTest : public ToolTest {
 protected:
  // Runs `tool` with its standard output on /dev/full.
  RunResult run_into_full(const std::string& tool, const std::vector<std::string>& args) {
    RunOptions options;
    options.args = {"-c", "program=$1; shift; exec \"$program\" \"$@\" >/dev/full", "sh",
                    program_path(tool)};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = dir.path();
    return run_tool("/bin/sh", options);
  }
};

TEST_F(OutputErrorsTest, ListingAndHitLinesIntoAFullDevice) {
  dir.write("a.txt", "x marks\n");
  dir.write("b.txt", "no mark\n");
  const struct {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"flist", {"*.txt"}},
      {"flist", {"-tj", "a.txt"}},  // no statistics: the last listing line is lost
      {"ffind", {"[x]", "a.txt"}},
      {"ffind", {"-t", "[x]", "a.txt"}},  // the hit line alone
  };
  for (const auto& c : cases) {
    const RunResult r = run_into_full(c.tool, c.args);
    EXPECT_EQ(r.status, 4) << c.tool << " " << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, lost_output) << c.tool << " " << testing::PrintToString(c.args);
  }
}

// fcopy lists on standard error and writes its statistics on standard output: the copy is
// made and listed, and the statistics that cannot be written make the run a failure.
TEST_F(OutputErrorsTest, StatisticsOfACopyIntoAFullDevice) {
  dir.write("a.txt", "abc");
  const RunResult r = run_into_full("fcopy", {"a.txt", "copy/"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, pair_line("3", "a.txt", " --> ", "copy/a.txt") + " (+3 bytes), ok\n" +
                       lost_output);
  EXPECT_EQ(dir.read("copy/a.txt"), "abc");
}

// The listing of a delete fails once its buffer is written out: the run stops there, and the
// files after it stay.
TEST_F(OutputErrorsTest, TheRunStopsAtTheNextFile) {
  constexpr int files = 600;
  for (int i = 0; i < files; ++i) dir.write("file-" + std::to_string(i), "x");
  const RunResult r = run_into_full("fdel", {"-c", "*"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, lost_output);
  int left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left += entry.is_regular_file() ? 1 : 0;
  }
  // Each line is some 40 bytes: the first buffer that cannot be written holds about a
  // hundred of them.
  EXPECT_GT(left, files / 2);
}

}  // namespace
}  // namespace e2e
