// Processes of the platform: starting a program searched along PATH with an argument vector,
// running a line through the command shell, and waiting for either to end. The program shares
// the tool's standard input, output and error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fcore {

// Result of a start when the program could not be started at all; errno says why.
constexpr int program_not_started = -1;

// The exit status a command that could not be started counts with, as a shell gives it.
constexpr int status_not_started = 127;
// The report of a command that could not be started ("%s": the command as given), followed by
// a "CAUSE: " line with the system's text of `ProgramRun::cause`.
constexpr const char* cannot_run_format = "cannot run '%s'";

// Interrupts while the tool waits: `pass_on` leaves the tool's handling alone, so Ctrl-C ends
// the tool with its program; `shielded` makes the tool ignore Ctrl-C and Ctrl-\ until the
// program has ended, so that a program that takes them for itself (an editor, a shell) does so
// and the tool goes on with its result. A program that dies of one of them all the same was
// stopped by the user, who meant the whole run: the tool then ends by the same signal (status
// 130 for Ctrl-C), as a shell does.
enum class WaitMode { pass_on, shielded };

// Starts `arguments[0]`, searched along PATH, with `arguments` as its argument vector and
// waits for it. Returns its exit status, 128 plus the signal number when a signal ended it, or
// `program_not_started`. The arguments reach the program exactly as given; no shell reads them.
// A program ended by a signal cannot put the terminal back as it found it: the terminal gets
// the settings it had at the start again.
int start_program(const std::vector<std::string>& arguments, WaitMode mode = WaitMode::pass_on);

// How a program run ended.
enum class ProgramOutcome {
  exited,       // it ran and exited: `status` is its exit status
  signalled,    // a signal ended it: `status` is 128 plus the signal number
  not_started   // it could not be started: `status` is `status_not_started`
};

// One program run, with the system's reason when it could not be started.
struct ProgramRun {
  ProgramOutcome outcome = ProgramOutcome::not_started;
  int status = status_not_started;
  int system_error = 0;  // the system's error number; only when not started
  std::string cause;     // the system's text of `system_error`; only when not started
};

// `start_program` that tells a program it could not start ("No such file or directory",
// "Permission denied") apart from one that ran and returned a status.
ProgramRun run_program(const std::vector<std::string>& arguments,
                       WaitMode mode = WaitMode::pass_on);

// Runs `line` through "/bin/sh -c" and waits; results as `start_program`.
int run_shell_line(const std::string& line, WaitMode mode = WaitMode::pass_on);

// `text` as one shell word, whatever characters it holds.
std::string shell_quoted(std::string_view text);

// A point where the tests hold a run to change files under it: in a build with the tests,
// when the environment variable FSUITE_TEST_HOLD names `point`, the process stops itself
// there (SIGSTOP) until it is continued. Does nothing in other builds.
void hold_for_test(const char* point);

}  // namespace fcore
