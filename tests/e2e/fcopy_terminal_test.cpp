// fcopy on a terminal: once a file has been copied, an ending signal at the next question
// still restores the terminal and ends the program as the signal does, not as an interrupted
// copy; and Ctrl-C in the middle of a copy stops the shell loop that runs fcopy.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/pty.h"
#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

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

// The first child of process `parent`, or -1.
pid_t first_child(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  return children >> child ? child : -1;
}

// Whether process `pid` is stopped (or gone, which ends the wait as well).
bool stopped_or_gone(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat_file, line)) return true;
  const size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() || line[paren + 2] == 'T' ||
         line[paren + 2] == 't' || line[paren + 2] == 'Z';
}

// A shell loop copies a large file twice and marks each round. Ctrl-C (SIGINT to the whole
// process group, as a terminal sends it) while the first copy is being written stops fcopy by
// the signal, so the shell stops the loop: no marker, no second copy, no partial file.
TEST(FcopyInterruptTest, CtrlCDuringACopyStopsTheShellLoopAroundIt) {
  const e2e::ScratchDir dir;
  constexpr int64_t kSize = int64_t{96} << 20;
  e2e::make_dense(dir / "big.bin", kSize, "END");
  const std::string script =
      "for i in 1 2; do \"$0\" big.bin \"copy$i.bin\" || echo \"fcopy $?\" >> statuses; "
      "touch \"marker$i\"; done";
  const std::string fcopy = e2e::program_path("fcopy");
  const char* const argv[] = {"bash", "-c", script.c_str(), fcopy.c_str(), nullptr};
  const char* const envp[] = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  // A process group of its own, with the usual handling of the signals, as a shell started on
  // a terminal has.
  posix_spawnattr_t attributes;
  e2e::usual_signals(attributes, true);
  pid_t shell = -1;
  const int spawned = posix_spawn(&shell, "/bin/bash", &actions, &attributes,
                                  const_cast<char* const*>(argv), const_cast<char* const*>(envp));
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ASSERT_EQ(spawned, 0);

  // Held stopped in short slices until the first copy is seen half written; then the signal.
  bool caught_mid_copy = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!caught_mid_copy && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (dir.exists("marker1")) break;  // the first copy ended unseen
    const pid_t copier = first_child(shell);
    if (copier <= 0) continue;
    kill(copier, SIGSTOP);
    while (!stopped_or_gone(copier)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (test_support::copy_in_progress(copier, dir.path(), kSize)) {
      caught_mid_copy = true;
      kill(-shell, SIGINT);
    }
    kill(copier, SIGCONT);
  }
  int status = 0;
  if (!caught_mid_copy) kill(-shell, SIGKILL);
  waitpid(shell, &status, 0);
  ASSERT_TRUE(caught_mid_copy) << "the copy ended before it could be interrupted";

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_FALSE(dir.exists("statuses")) << dir.read("statuses");
  EXPECT_FALSE(dir.exists("marker1"));
  EXPECT_FALSE(dir.exists("copy1.bin"));
  EXPECT_FALSE(dir.exists("copy2.bin"));
  EXPECT_FALSE(dir.exists("marker2"));
}

// Ctrl-C in the middle of a copy on a terminal: the partial copy goes, the program ends by
// the signal, and the copy's open line is ended so that the shell's prompt starts a line.
TEST(FcopyInterruptTest, CtrlCDuringACopyOnATerminalEndsTheLine) {
  const e2e::ScratchDir dir;
  constexpr int64_t kSize = int64_t{96} << 20;
  e2e::make_dense(dir / "big.bin", kSize, "END");
  e2e::PtyProgram program("fcopy", {"-c", "big.bin", "copy.bin"}, dir.path());
  bool caught_mid_copy = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!caught_mid_copy && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    kill(program.pid(), SIGSTOP);
    while (!stopped_or_gone(program.pid())) std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (test_support::copy_in_progress(program.pid(), dir.path(), kSize)) {
      caught_mid_copy = true;
      program.type("\x03");
    }
    kill(program.pid(), SIGCONT);
    if (dir.exists("copy.bin")) break;  // the copy ended unseen
  }
  ASSERT_TRUE(caught_mid_copy) << "the copy ended before it could be interrupted";
  EXPECT_EQ(program.wait_exit(), 128 + SIGINT) << program.output();
  EXPECT_FALSE(dir.exists("copy.bin"));
  const std::string& output = program.output();
  ASSERT_GE(output.size(), 2u);
  EXPECT_NE(output.find("big.bin"), std::string::npos) << output;
  EXPECT_EQ(output.substr(output.size() - 2), "\r\n") << output;
}

}  // namespace
