/*
 * Forks a program onto a fresh pseudo-terminal and drives it through the non-blocking master end,
 * while the slave end stays open here for reading the terminal's settings. The waits share one
 * read routine that appends to output_, so the program's output keeps draining while a test waits.
 * A search position in that text lets successive waits match successive output. Once a wait has
 * reaped the child, pid_ is -1 and the destructor no longer signals that process number.
 */
#include "e2e/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "e2e/run_tool.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait forever".
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PtyProgram::PtyProgram(const std::string& tool, const std::vector<std::string>& args, const std::string& cwd,
                       const std::map<std::string, std::string>& env, int stderr_fd,
                       int stdout_fd) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  if (tcgetattr(slave_, &initial_) != 0) throw std::runtime_error("tcgetattr");

  // Everything the child needs is prepared before the fork.
  ProgramCall call(tool, args, env);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    close(master_);
    // A new session with the terminal as its controlling terminal and standard streams.
    if (login_tty(slave_) != 0) _exit(126);
    // Redirected only after login_tty, which puts the terminal on all three standard descriptors
    // and would undo an earlier dup2.
    if (stderr_fd >= 0 && dup2(stderr_fd, STDERR_FILENO) < 0) _exit(126);
    if (stdout_fd >= 0 && dup2(stdout_fd, STDOUT_FILENO) < 0) _exit(126);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    // Returns only on failure. _exit then skips the exit handlers and stdio buffers copied from
    // the test process.
    execve(call.program().c_str(), call.argv(), call.envp());
    _exit(127);
  }
  // The test keeps its own end of the slave open, so the terminal and its settings stay after
  // the program has ended.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyProgram::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t n = write(master_, keys.data(), keys.size());
    if (n < 0) {
      // With the terminal's input queue full, the write fails at once; wait up to 100 ms for room,
      // then retry the same keys.
      pollfd request{master_, POLLOUT, 0};
      poll(&request, 1, 100);
      continue;
    }
    keys.remove_prefix(static_cast<size_t>(n));
  }
}

bool PtyProgram::read_some(int timeout_ms) {
  pollfd request{master_, POLLIN, 0};
  if (poll(&request, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool PtyProgram::wait_for(std::string_view text, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Searches the whole unmatched tail, so text split across two reads is found. With "abab"
    // received, two waits for "ab" leave matched_ at 2, then 4.
    const size_t found = output_.find(text, matched_);
    if (found != std::string::npos) {
      matched_ = found + text.size();
      return true;
    }
    if (Clock::now() >= deadline) return false;
    read_some(std::min(remaining_ms(deadline), 50));
  }
}

bool PtyProgram::wait_for_raw_mode(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!is_raw(settings())) {
    if (Clock::now() >= deadline) return false;
    read_some(10);
  }
  return true;
}

int PtyProgram::wait_exit(int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    // WNOHANG lets the loop alternate with reading; a program blocked on a full terminal would
    // never exit.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    read_some(20);
  }
  pid_ = -1;
  // The open slave end prevents an end of file, so 50 ms of silence ends the drain.
  while (read_some(50)) {
  }
  // Exit status 4 gives 4; death by SIGINT (2) gives 130.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

termios PtyProgram::settings() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

bool is_raw(const termios& settings) { return (settings.c_lflag & (ICANON | ECHO)) == 0; }

}  // namespace e2e
