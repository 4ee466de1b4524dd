// fexec and Ctrl-C: a command that dies of the interrupt stops the whole run with the
// interrupt's status and the terminal as it was; a command that takes the interrupt for itself
// and ends normally lets the run go on. The frame's external commands follow the same rule.
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace {

class FexecTerminalTest : public e2e::TerminalTest {};

TEST_F(FexecTerminalTest, CtrlCThatEndsTheCommandEndsTheRun) {
  dir.write("a.txt", "");
  dir.write("b.txt", "");
  e2e::PtyProgram program("fexec", {"-c", "[sh", "-c", "echo started; exec sleep 30]", "*.txt"},
                          dir.path());
  ASSERT_TRUE(program.wait_for("started")) << program.output();
  program.type("\x03");
  EXPECT_EQ(program.wait_exit(), 128 + SIGINT) << program.output();
  EXPECT_TRUE(e2e::same_settings(program.settings(), program.initial_settings()));
  // The second file's command never ran, and the run wrote nothing more.
  EXPECT_EQ(program.output().find("started", program.output().find("started") + 1), std::string::npos)
      << program.output();
  EXPECT_EQ(program.output().find("executed"), std::string::npos) << program.output();
}

TEST_F(FexecTerminalTest, CommandThatHandlesCtrlCLetsTheRunGoOn) {
  dir.write("a.txt", "");
  e2e::PtyProgram program(
      "fexec", {"-c", "[sh", "-c", "trap 'kill $!; echo caught; exit 0' INT; echo started; sleep 30 & wait]", "a.txt"},
      dir.path());
  ASSERT_TRUE(program.wait_for("started")) << program.output();
  program.type("\x03");
  EXPECT_EQ(program.wait_exit(), 0) << program.output();
  EXPECT_NE(program.output().find("caught\r\n, ok\r\n1 file and 0 directories with 0 bytes successfully executed"),
            std::string::npos)
      << program.output();
}

TEST_F(FexecTerminalTest, SettingsLeftBehindByACommandKilledByCtrlCAreUndone) {
  dir.write("a.txt", "");
  // The command makes the terminal raw and dies before it can set it back.
  e2e::PtyProgram program("fexec", {"-c", "[sh", "-c", "stty raw -echo; kill -INT $$]", "a.txt"},
                          dir.path());
  EXPECT_EQ(program.wait_exit(), 128 + SIGINT) << program.output();
  EXPECT_TRUE(e2e::same_settings(program.settings(), program.initial_settings()));
}

TEST_F(FexecTerminalTest, AnExternalCommandKilledByCtrlCEndsTheRunToo) {
  dir.write("a.txt", "");
  const std::string editor = dir / "editor.sh";
  dir.write("editor.sh", "#!/bin/sh\nkill -INT $$\n");
  chmod(editor.c_str(), 0755);
  for (const char* tool : {"fexec", "flist"}) {
    const std::vector<std::string> args =
        std::string(tool) == "fexec" ? std::vector<std::string>{"[touch", "ran]", "a.txt"}
                                     : std::vector<std::string>{"+p", "a.txt"};
    const e2e::RunResult r = run(tool, args, "ey", {{"EDITOR", editor}, {"PRINT_CMD", "touch ran"}});
    EXPECT_EQ(r.status, 128 + SIGINT) << tool << "\n" << r.out << r.err;
    EXPECT_FALSE(dir.exists("ran")) << tool;
  }
}

}  // namespace
