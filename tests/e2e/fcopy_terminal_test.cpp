// fcopy on a terminal: once a file has been copied, an ending signal at the next question
// still restores the terminal and ends the program as the signal does, not as an interrupted
// copy.
#include <signal.h>

#include <string>

#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace {

using FcopyTerminalTest = e2e::TerminalTest;

TEST_F(FcopyTerminalTest, EndingSignalAtTheQuestionAfterACopyRestoresTheTerminal) {
  dir.write("a.txt", "first");
  dir.write("b.txt", "second");
  const struct {
    const char* how;
    int status;
  } cases[] = {{"ctrl-c", 128 + SIGINT}, {"sigterm", 128 + SIGTERM}};
  for (const auto& c : cases) {
    const std::string out = std::string(c.how) + "/";
    e2e::PtyProgram program("fcopy", {"+c", "?.txt", out}, dir.path());
    ASSERT_TRUE(program.wait_for("Ab) : ")) << program.output();
    ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
    program.type("y");
    ASSERT_TRUE(program.wait_for("Ab) : ")) << c.how << "\n" << program.output();
    ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
    if (std::string(c.how) == "ctrl-c") {
      program.type("\x03");
    } else {
      kill(program.pid(), SIGTERM);
    }
    EXPECT_EQ(program.wait_exit(), c.status) << c.how << "\n" << program.output();
    EXPECT_TRUE(e2e::same_settings(program.settings(), program.initial_settings())) << c.how;
    // The file answered with Yes is there whole; the other one was never begun.
    const bool a_first = dir.exists(out + "a.txt");
    EXPECT_EQ(dir.read(out + (a_first ? "a.txt" : "b.txt")), a_first ? "first" : "second");
    EXPECT_FALSE(dir.exists(out + (a_first ? "b.txt" : "a.txt"))) << c.how;
  }
}

}  // namespace
