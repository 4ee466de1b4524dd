// flist on a terminal: keys are read one at a time without echo, the terminal's settings are
// raw only while a key is awaited, and they come back after a normal end, Ctrl-C and SIGTERM.
#include <sys/stat.h>
#include <termios.h>

#include <string>

#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace {

const std::string question_end = "? (Yes/No/Ed/Sh/Ab) : ";

class FlistTerminalTest : public e2e::TerminalTest {
 protected:
  // The question for one file, and the terminal in raw mode to answer it.
  static void await_question(e2e::PtyProgram& program) {
    ASSERT_TRUE(program.wait_for(question_end)) << program.output();
    ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
    // Ctrl-C must still reach the program as a signal.
    EXPECT_NE(program.settings().c_lflag & ISIG, 0u);
  }
};

TEST_F(FlistTerminalTest, KeysAreReadWithoutEchoAndOnlyTheAnswerIsShown) {
  dir.write("a.txt", "x");
  e2e::PtyProgram program("flist", {"-tj", "+p", "a.txt"}, dir.path(), {{"PRINT_CMD", "true"}});
  await_question(program);
  program.type("x");
  ASSERT_TRUE(program.wait_for("\a")) << program.output();
  // Between two keys the terminal is itself again; the next key is awaited in raw mode.
  ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
  program.type("n");
  EXPECT_EQ(program.wait_exit(), 0);
  // Neither the x nor the n is echoed by the terminal: the bell and the answer in capitals.
  EXPECT_EQ(program.output(), "a.txt\r\nprint to stdout with 'true' " + question_end + "\aN\r\n");
  EXPECT_TRUE(e2e::same_settings(program.settings(), program.initial_settings()));
}

TEST_F(FlistTerminalTest, PrintCommandRunsOnTheRestoredTerminalAndTheEndRestoresIt) {
  dir.write("a.txt", "x");
  dir.write("b.txt", "y");
  // Shows whether the terminal reads lines and echoes while the print command runs.
  const std::string script = dir / "modes.sh";
  dir.write("modes.sh", "#!/bin/sh\nstty -a | tr ' ;' '\\n\\n' | grep -x -e '-*icanon' -e '-*echo'\n");
  chmod(script.c_str(), 0755);

  e2e::PtyProgram program("flist", {"-tj", "+p", "*.txt"}, dir.path(), {{"PRINT_CMD", script}});
  await_question(program);
  program.type("y");
  await_question(program);
  program.type("n");
  EXPECT_EQ(program.wait_exit(), 0);
  // Without TALK and JABBER nothing ends the line after Yes: the printed text follows.
  EXPECT_NE(program.output().find(question_end + "Yicanon\r\necho\r\n"), std::string::npos)
      << program.output();
  EXPECT_NE(program.output().find(question_end + "N\r\n"), std::string::npos) << program.output();
  EXPECT_TRUE(e2e::same_settings(program.settings(), program.initial_settings()));
}

TEST_F(FlistTerminalTest, EndingSignalsAtThePromptRestoreTheTerminal) {
  dir.write("a.txt", "x");
  for (const Ending& c : endings) {
    e2e::PtyProgram program("flist", {"+p", "a.txt"}, dir.path(), {{"PRINT_CMD", "true"}});
    await_question(program);
    end_and_check(program, c);
    // The run ended there: no statistics.
    EXPECT_EQ(program.output().find("printed"), std::string::npos) << c.how << "\n" << program.output();
  }
}

TEST_F(FlistTerminalTest, HelpReadsFunctionKeysAndALoneEscape) {
  e2e::PtyProgram program("flist", {"/?"}, dir.path());
  // The screen is cleared before the option list.
  ASSERT_TRUE(program.wait_for("\033[H\033[2JFList, (V) " + e2e::suite_version("flist") + "\r\n")) << program.output();
  ASSERT_TRUE(program.wait_for("file name syntax: ")) << program.output();
  ASSERT_TRUE(program.wait_for_raw_mode());
  program.type("\033OP");
  ASSERT_TRUE(program.wait_for("F1\r\n\r\n\r\n[ENTER] and [SPACE] continue, any other key returns to main menu: "))
      << program.output();
  ASSERT_TRUE(program.wait_for_raw_mode());
  program.type(" ");
  ASSERT_TRUE(program.wait_for("List and/or print files\r\n")) << program.output();
  ASSERT_TRUE(program.wait_for("file name syntax: ")) << program.output();
  ASSERT_TRUE(program.wait_for_raw_mode());
  // ESC with nothing after it is a key of its own.
  program.type("\033");
  EXPECT_EQ(program.wait_exit(), 0);
  EXPECT_TRUE(program.wait_for("Quit\r\n")) << program.output();
  EXPECT_TRUE(e2e::same_settings(program.settings(), program.initial_settings()));
}

}  // namespace
