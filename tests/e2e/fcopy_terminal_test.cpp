// fcopy on a terminal: once a file has been copied, an ending signal at the next question
// still restores the terminal and ends the program as the signal does, not as an interrupted
// copy.

#include <string>

#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace {

using FcopyTerminalTest = e2e::TerminalTest;

TEST_F(FcopyTerminalTest, EndingSignalAtTheQuestionAfterACopyRestoresTheTerminal) {
  dir.write("a.txt", "first");
  dir.write("b.txt", "second");
  for (const Ending& c : endings) {
    const std::string out = std::string(c.how) + "/";
    e2e::PtyProgram program("fcopy", {"+c", "?.txt", out}, dir.path());
    ASSERT_TRUE(program.wait_for("Ab) : ")) << program.output();
    ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
    program.type("y");
    ASSERT_TRUE(program.wait_for("Ab) : ")) << c.how << "\n" << program.output();
    ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
    end_and_check(program, c);
    // The file answered with Yes is there whole; the other one was never begun.
    const bool a_first = dir.exists(out + "a.txt");
    EXPECT_EQ(dir.read(out + (a_first ? "a.txt" : "b.txt")), a_first ? "first" : "second");
    EXPECT_FALSE(dir.exists(out + (a_first ? "b.txt" : "a.txt"))) << c.how;
  }
}

}  // namespace
