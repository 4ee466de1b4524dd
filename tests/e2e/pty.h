// End-to-end test support for the console: runs a built program of the suite on a
// pseudo-terminal (its standard input, output and error are the terminal, which is its
// controlling terminal), types keys, reads what it writes, and reads the terminal's settings
// before, while and after it runs.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/run_tool.h"

namespace e2e {

class PtyProgram {
 public:
  // Starts `tool` ("flist", ...) in `cwd` with `args`. The environment is the fixed base of
  // run_tool.h (PATH, HOME, TZ=UTC, LC_ALL=C.UTF-8) plus `env`. With `stderr_fd` or
  // `stdout_fd`, the program's standard error or output is that descriptor (a pipe or a file,
  // say) instead of the terminal, which stays its controlling terminal.
  PtyProgram(const std::string& tool, const std::vector<std::string>& args, const std::string& cwd,
             const std::map<std::string, std::string>& env = {}, int stderr_fd = -1,
             int stdout_fd = -1);
  // Kills the program if it still runs.
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Writes `keys` to the terminal as if typed ("\x03" is Ctrl-C).
  void type(std::string_view keys);

  // Reads output until `text` has appeared after everything matched before (true), or the
  // time is up (false).
  bool wait_for(std::string_view text, int timeout_ms = 10000);

  // Waits until the terminal is in raw mode (no echo, no line buffering), as while the
  // program waits for a key.
  bool wait_for_raw_mode(int timeout_ms = 10000);

  // Waits for the program's end and reads the rest of its output. Returns the exit status,
  // or 128 + the signal number; -1 when it did not end in time (it is then killed).
  int wait_exit(int timeout_ms = 10000);

  // Everything the program wrote so far, carriage returns of the terminal included.
  const std::string& output() const { return output_; }

  termios settings() const;
  const termios& initial_settings() const { return initial_; }

  pid_t pid() const { return pid_; }

 private:
  // Reads what is there within `timeout_ms`; false when nothing came.
  bool read_some(int timeout_ms);

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  termios initial_{};
  std::string output_;
  size_t matched_ = 0;
};

// True when the settings that raw mode changes (local modes, input and output modes, and the
// read counts) are equal.
bool same_settings(const termios& a, const termios& b);

// True when the terminal neither echoes nor buffers lines.
bool is_raw(const termios& settings);

// Base fixture of the terminal tests. A signal ignored by whoever started the tests would
// stay ignored in the program and hide what Ctrl-C and SIGTERM do; the program gets the
// default handling instead.
class TerminalTest : public ToolTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < signal_count; ++i) previous_[i] = signal(signals_[i], SIG_DFL);
  }
  void TearDown() override {
    for (int i = 0; i < signal_count; ++i) signal(signals_[i], previous_[i]);
  }

  // The two ways a key wait is ended from outside, and the status each leaves.
  struct Ending {
    const char* how;
    int status;
  };
  static constexpr Ending endings[] = {{"ctrl-c", 128 + SIGINT}, {"sigterm", 128 + SIGTERM}};

  // Ends `program` as `ending` says; checks its status and that the terminal is as before.
  static void end_and_check(PtyProgram& program, const Ending& ending) {
    if (std::string(ending.how) == "ctrl-c") {
      program.type("\x03");
    } else {
      kill(program.pid(), SIGTERM);
    }
    EXPECT_EQ(program.wait_exit(), ending.status) << ending.how << "\n" << program.output();
    EXPECT_TRUE(same_settings(program.settings(), program.initial_settings())) << ending.how;
  }

 private:
  static constexpr int signal_count = 2;
  static constexpr int signals_[signal_count] = {SIGINT, SIGTERM};
  sighandler_t previous_[signal_count] = {};
};

}  // namespace e2e
