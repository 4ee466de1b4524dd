// The key wait and the help on a terminal: the pager erases its prompt with the terminal's own
// sequence, and Ctrl-Z at a question gives the user the terminal as it was until the program
// continues in raw mode.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace {

const std::string question_end = "? (Yes/No/Ed/Sh/Ab) : ";

class TerminalKeysTest : public e2e::TerminalTest {
 protected:
  // Waits until the terminal has the settings it had before the program started.
  static bool wait_for_initial_settings(e2e::PtyProgram& program) {
    for (int round = 0; round < 1000; ++round) {
      if (e2e::same_settings(program.settings(), program.initial_settings())) return true;
      program.wait_for("\x01", 10);  // reads what comes meanwhile; the byte never does
    }
    return false;
  }
};

TEST_F(TerminalKeysTest, PagerErasesItsPromptWithTheTerminalsSequence) {
  e2e::PtyProgram program("flist", {"/?"}, dir.path());
  ASSERT_TRUE(program.wait_for("file name syntax: ")) << program.output();
  ASSERT_TRUE(program.wait_for_raw_mode());
  program.type("\033OP");
  ASSERT_TRUE(program.wait_for("returns to main menu: ")) << program.output();
  ASSERT_TRUE(program.wait_for_raw_mode());
  program.type(" ");
  EXPECT_TRUE(program.wait_for("\r\033[KList and/or print files\r\n")) << program.output();
  EXPECT_EQ(program.output().find('\t'), std::string::npos) << program.output();
  ASSERT_TRUE(program.wait_for("file name syntax: ")) << program.output();
  ASSERT_TRUE(program.wait_for_raw_mode());
  program.type("\033");
  EXPECT_EQ(program.wait_exit(), 0);
}

TEST_F(TerminalKeysTest, PagerEraserIntoAPipeKeepsItsBytes) {
  const e2e::RunResult r = run("flist", {"/?"}, "\033OP \033\033");
  EXPECT_NE(r.err.find("main menu: \r\t\t\t\t\t\t\t\t\t       \rList and/or print files\n"),
            std::string::npos)
      << r.err;
}

TEST_F(TerminalKeysTest, CtrlZAtAQuestionRestoresTheTerminalUntilTheProgramContinues) {
  // The program stops only under a shell with job control: it runs as a job of one, which
  // takes it back with fg after a line typed at the stopped shell.
  const sighandler_t previous = signal(SIGTSTP, SIG_DFL);
  dir.write("a.txt", "x");
  e2e::PtyProgram program(
      "/bin/sh",
      {"-c", "set -m; \"$@\"; read answer; fg", "sh", e2e::program_path("flist"), "-tj", "+p",
       "a.txt"},
      dir.path(), {{"PRINT_CMD", "true"}});
  ASSERT_TRUE(program.wait_for(question_end)) << program.output();
  ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
  program.type("\x1a");
  // Stopped: the terminal echoes and reads lines again, as for the shell.
  EXPECT_TRUE(wait_for_initial_settings(program)) << program.output();
  program.type("\n");
  // Continued: the question waits for a single key again.
  ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
  program.type("n");
  EXPECT_EQ(program.wait_exit(), 0) << program.output();
  EXPECT_TRUE(program.wait_for("N\r\n")) << program.output();
  EXPECT_TRUE(e2e::same_settings(program.settings(), program.initial_settings()));
  signal(SIGTSTP, previous);
}

}  // namespace
