#include "core/platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform/console.h"
#include "core/platform/files.h"
#include "core/platform/interrupt.h"

namespace fcore {

namespace {

constexpr int shielded_signals[] = {SIGINT, SIGQUIT};
constexpr int shielded_count = sizeof shielded_signals / sizeof shielded_signals[0];

// Ignores Ctrl-C and Ctrl-\ in the tool for its lifetime (when asked to) and tells which of
// them the started program is to get back at their default action.
class InterruptShield {
 public:
  explicit InterruptShield(WaitMode mode) : active_(mode == WaitMode::shielded) {
    sigemptyset(&restored_in_child_);
    if (!active_) return;
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int i = 0; i < shielded_count; ++i) {
      sigaction(shielded_signals[i], &ignore, &previous_[i]);
      // A signal the tool already ignored stays ignored in the program as well.
      if (previous_[i].sa_handler != SIG_IGN) sigaddset(&restored_in_child_, shielded_signals[i]);
    }
  }
  ~InterruptShield() {
    if (!active_) return;
    for (int i = 0; i < shielded_count; ++i) sigaction(shielded_signals[i], &previous_[i], nullptr);
  }
  InterruptShield(const InterruptShield&) = delete;
  InterruptShield& operator=(const InterruptShield&) = delete;

  const sigset_t& restored_in_child() const { return restored_in_child_; }

  // True when the tool held `signal_number` back from itself for the program: the user's
  // Ctrl-C or Ctrl-\ reached the program in its place.
  bool held_back(int signal_number) const {
    return active_ && sigismember(&restored_in_child_, signal_number) == 1;
  }

 private:
  bool active_;
  struct sigaction previous_[shielded_count];
  sigset_t restored_in_child_;
};

class SpawnAttributes {
 public:
  explicit SpawnAttributes(const InterruptShield& shield) {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    posix_spawnattr_setsigdefault(&attributes_, &shield.restored_in_child());
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return ok_ ? &attributes_ : nullptr; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// The terminal's settings while a program runs on it, for when the program cannot restore
// them itself. Only a tool in the terminal's foreground touches them: setting them from the
// background would stop the tool.
class TerminalKeeper {
 public:
  TerminalKeeper() {
    if (isatty(STDIN_FILENO) == 0 || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    kept_ = tcgetattr(STDIN_FILENO, &settings_) == 0;
  }
  TerminalKeeper(const TerminalKeeper&) = delete;
  TerminalKeeper& operator=(const TerminalKeeper&) = delete;

  void restore() const {
    if (kept_) tcsetattr(STDIN_FILENO, TCSADRAIN, &settings_);
  }

 private:
  termios settings_{};
  bool kept_ = false;
};

// How a started program ended.
struct Ending {
  int status = program_not_started;  // exit status, 128 + signal, or `program_not_started`
  int signal_number = 0;             // the signal that ended it; 0 when it exited
};

Ending wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      note_system_error();
      return {};
    }
  }
  if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
  if (WIFSIGNALED(status)) return {128 + WTERMSIG(status), WTERMSIG(status)};
  return {};
}

// Ends the tool by `signal_number` under its default action, so that whoever started the tool
// sees that the user stopped it (a shell's loop stops as well).
[[noreturn]] void end_by_signal(int signal_number) {
  flush_all_output();
  end_by_default_action(signal_number, 128 + signal_number);
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& arguments, WaitMode mode) {
  ProgramRun run;
  const auto not_started = [&run](int error) {
    errno = error;
    note_system_error();
    run.system_error = error;
    run.cause = last_error_text();
    return run;
  };
  if (arguments.empty() || arguments[0].empty()) return not_started(ENOENT);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  // What the tool has written so far comes before anything the program writes.
  flush_all_output();
  const TerminalKeeper terminal;
  Ending ending;
  bool stopped_by_user = false;
  {
    InterruptShield shield(mode);
    SpawnAttributes attributes(shield);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], nullptr, attributes.get(), argv.data(), environ);
    if (error != 0) return not_started(error);
    ending = wait_for(pid);
    stopped_by_user = ending.signal_number != 0 && shield.held_back(ending.signal_number);
  }
  if (ending.signal_number != 0) terminal.restore();
  if (stopped_by_user) end_by_signal(ending.signal_number);
  // A program whose end cannot be waited for ran all the same; its status is unknown.
  if (ending.status == program_not_started) {
    run.outcome = ProgramOutcome::exited;
    run.status = program_not_started;
    return run;
  }
  run.outcome = ending.signal_number != 0 ? ProgramOutcome::signalled : ProgramOutcome::exited;
  run.status = ending.status;
  return run;
}

int start_program(const std::vector<std::string>& arguments, WaitMode mode) {
  const ProgramRun run = run_program(arguments, mode);
  return run.outcome == ProgramOutcome::not_started ? program_not_started : run.status;
}

int run_shell_line(const std::string& line, WaitMode mode) {
  std::vector<std::string> arguments{"/bin/sh", "-c", line};
  return start_program(arguments, mode);
}

std::string shell_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char ch : text) {
    if (ch == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(ch);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

#ifdef FSUITE_TEST_HOLDS
void hold_for_test(const char* point) {
  const char* wanted = std::getenv("FSUITE_TEST_HOLD");
  if (wanted != nullptr && std::strcmp(wanted, point) == 0) ::raise(SIGSTOP);
}
#else
void hold_for_test(const char* /*point*/) {}
#endif

}  // namespace fcore
