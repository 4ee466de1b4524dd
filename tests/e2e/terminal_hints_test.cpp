// Hints for a person at the terminal: a destination typed without its final "/" that names
// an existing directory fails as before, and the cause says how to write it to act into it.
#include <string>
#include <vector>

#include "e2e/run_tool.h"

namespace {

using TerminalHintsTest = e2e::ToolTest;

TEST_F(TerminalHintsTest, ADirectoryNamedWithoutItsSlashGetsTheHint) {
  const struct {
    const char* tool;
    const char* verb;
  } cases[] = {{"fcopy", "copy"}, {"fmove", "move"}, {"fcomp", "compare"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const e2e::ScratchDir fixture;
    fixture.write("docs/d1.txt", "one");
    fixture.write("docs/d1b.txt", "two");
    fixture.write("out2/keep", "");
    e2e::RunOptions options;
    options.args = {"-c", "docs/d1*.txt", "out2"};
    options.cwd = fixture.path();
    const e2e::RunResult r = e2e::run_tool(c.tool, options);
    EXPECT_NE(r.status, 0);
    const std::string hint = std::string("CAUSE: 'out2' is a directory: write 'out2/' to ") + c.verb +
                             " into it\n";
    EXPECT_NE(r.err.find("\nERROR: opening destin/depend failed\n" + hint), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Is a directory"), std::string::npos) << r.err;
    // Nothing was acted on.
    EXPECT_EQ(fixture.read("docs/d1.txt"), "one");
    EXPECT_EQ(fixture.read("docs/d1b.txt"), "two");
    EXPECT_FALSE(fixture.exists("out2/d1.txt"));
  }
}

TEST_F(TerminalHintsTest, NoHintWhereTheNameIsNoDirectoryOrEndsInASlash) {
  dir.write("d1.txt", "one");
  dir.write("out2/keep", "");
  dir.write("file", "old");
  // With the slash the file goes into the directory.
  e2e::RunResult r = run("fcopy", {"-c", "d1.txt", "out2/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("out2/d1.txt"), "one");
  // A failure for another reason keeps the system's cause.
  r = run("fcopy", {"-c", "d1.txt", "file/x"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err.find("is a directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("CAUSE: "), std::string::npos) << r.err;
}

}  // namespace
