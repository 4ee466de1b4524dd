// What a terminal shows: names made harmless whatever the locale (a name never drives the
// terminal), while a pipe gets the exact bytes; and a report that follows the listing line
// of its file, though the two go to different streams.
#include <sys/stat.h>

#include <string>

#include "e2e/listing.h"
#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace e2e {
namespace {

using TerminalOutputTest = TerminalTest;

// A name holding ESC [2J (clear the screen) and BEL.
const std::string escape_name = "a\x1b[2J\a.txt";

TEST_F(TerminalOutputTest, ATerminalWithoutUtf8ShowsPrintableAsciiOnly) {
  dir.write(escape_name, "x");
  dir.write("\xC3\x84rger.txt", "y");
  PtyProgram program("flist", {"-j", "*.txt"}, dir.path(), {{"LC_ALL", "C"}});
  EXPECT_EQ(program.wait_exit(), 0) << program.output();
  EXPECT_NE(program.output().find(size_column("1") + "a?[2J?.txt"), std::string::npos)
      << program.output();
  EXPECT_NE(program.output().find(size_column("1") + "??rger.txt"), std::string::npos)
      << program.output();
  EXPECT_EQ(program.output().find('\x1b'), std::string::npos) << program.output();
  EXPECT_EQ(program.output().find('\a'), std::string::npos) << program.output();
  EXPECT_EQ(program.output().find("\xC3\x84"), std::string::npos) << program.output();

  // Into a pipe the names pass as they are, for scripts to read back.
  const RunResult piped = run("flist", {"-j", "*.txt"}, "", {{"LC_ALL", "C"}});
  EXPECT_NE(piped.out.find(size_column("1") + escape_name), std::string::npos) << piped.out;
  EXPECT_NE(piped.out.find(size_column("1") + "\xC3\x84rger.txt"), std::string::npos);
}

// On a UTF-8 terminal the C1 controls (here CSI, U+009B, which some terminals obey like
// ESC [) are "?" like the other control characters; other characters pass.
TEST_F(TerminalOutputTest, AUtf8TerminalShowsNoControlCharacter) {
  dir.write("b\xC2\x9B" "2J\x1b.txt", "x");
  dir.write("\xC3\x84rger.txt", "y");
  PtyProgram program("flist", {"-j", "*.txt"}, dir.path());
  EXPECT_EQ(program.wait_exit(), 0) << program.output();
  EXPECT_NE(program.output().find(size_column("1") + "b?2J?.txt"), std::string::npos)
      << program.output();
  EXPECT_NE(program.output().find(size_column("1") + "\xC3\x84rger.txt"), std::string::npos)
      << program.output();
}

// fdel lists on standard output and reports on standard error: on the terminal the report
// comes after the line of its file.
TEST_F(TerminalOutputTest, AReportFollowsTheLineOfItsFile) {
  dir.write("ro.bak", "keep");
  ASSERT_EQ(chmod((dir / "ro.bak").c_str(), 0444), 0);
  PtyProgram program("fdel", {"-c", "ro.bak"}, dir.path());
  EXPECT_EQ(program.wait_exit(), 4) << program.output();
  EXPECT_NE(program.output().find(size_column("4") + pad16("ro.bak") +
                                  " ==X \r\nERROR: erasing source/target failed\r\n"),
            std::string::npos)
      << program.output();
  EXPECT_EQ(dir.read("ro.bak"), "keep");
}

}  // namespace
}  // namespace e2e
