/*
 * Starts a program as a child process, feeds its standard input and collects its output and exit
 * status for the tests to check. A ProgramCall owns the argument and environment strings, so it
 * has to outlive the spawn that points into them. run_tool connects three pipes to the child, then
 * serves them all from one poll loop, so a child that fills one stream while the test waits on
 * another cannot stall the run. The child is reaped only after both output pipes have closed or
 * the deadline has passed.
 */
#include "e2e/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace e2e {

std::string program_path(const std::string& tool) {
  // A program given by its absolute path (a shell that runs a tool as a job) is that program.
  if (!tool.empty() && tool.front() == '/') return tool;
  return std::string(FSUITE_BIN_DIR) + "/" + tool;
}

ProgramCall::ProgramCall(const std::string& tool, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  texts_.push_back(program_path(tool));
  texts_.insert(texts_.end(), args.begin(), args.end());
  // Taken before the environment entries join the same vector: with two arguments it is 3, so
  // texts_[0] to texts_[2] go to argv_ and the rest to envp_.
  const size_t arg_count = texts_.size();
  std::map<std::string, std::string> environment{{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                                 {"HOME", "/tmp"},
                                                 {"TZ", "UTC"},
                                                 {"LC_ALL", "C.UTF-8"}};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) environment["ASAN_OPTIONS"] = asan;
  // Applied after the base and ASAN_OPTIONS, so a caller's value wins, and the map leaves one
  // entry per key.
  for (const auto& [key, value] : env) environment[key] = value;
  for (const auto& [key, value] : environment) texts_.push_back(key + "=" + value);
  // The texts stay where they are from here on, so pointers into them hold.
  for (size_t i = 0; i < texts_.size(); ++i) (i < arg_count ? argv_ : envp_).push_back(texts_[i].data());
  argv_.push_back(nullptr);
  envp_.push_back(nullptr);
}

namespace {

// Owns both ends of a pipe, with -1 marking an end already closed, so the destructor closes just
// what is left, also when run_tool throws.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    // Close-on-exec keeps these descriptors out of the program, while the dup2 copies on 0, 1 and
    // 2 survive. Otherwise the child would hold the write end of its own input and never see it
    // end.
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void close_end(int i) {
    if (fd[i] >= 0) close(fd[i]);
    fd[i] = -1;
  }
};

}  // namespace

RunResult run_tool(const std::string& tool, const RunOptions& options) {
  ProgramCall call(tool, options.args, options.env);

  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  // With an empty cwd the child starts in the test process's own directory.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  // A session of its own: the program has no controlling terminal, whether the tests run from
  // one or not, so that its questions stay on the pipes.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, call.program().c_str(), &actions, &attributes, call.argv(), call.envp());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + call.program() + ": " + std::strerror(spawned));
  // The parent must drop the child's ends: while it held a write end of out or err, reading that
  // pipe would never reach end of file and the loop would run into the deadline.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);

  RunResult result;
  size_t written = 0;
  if (options.input.empty()) in.close_end(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  // A program may exit without reading its input; the write then fails with an error that closes
  // the pipe, instead of a signal ending the test process.
  signal(SIGPIPE, SIG_IGN);
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    std::vector<pollfd> fds;
    if (out.fd[0] >= 0) fds.push_back({out.fd[0], POLLIN, 0});
    if (err.fd[0] >= 0) fds.push_back({err.fd[0], POLLIN, 0});
    if (in.fd[1] >= 0) fds.push_back({in.fd[1], POLLOUT, 0});
    // The 200 ms limit lets the deadline be checked even while the program is silent.
    const int ready = poll(fds.data(), fds.size(), 200);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << tool << " did not end within " << options.timeout_seconds << " s";
      break;
    }
    if (ready <= 0) continue;
    for (const pollfd& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == in.fd[1]) {
        const ssize_t n = write(p.fd, options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == options.input.size()) in.close_end(1);
        continue;
      }
      char buffer[65536];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      std::string& sink = p.fd == out.fd[0] ? result.out : result.err;
      if (n > 0) {
        sink.append(buffer, static_cast<size_t>(n));
      } else {
        (p.fd == out.fd[0] ? out : err).close_end(0);
      }
    }
  }
  in.close_end(1);
  int status = 0;
  waitpid(pid, &status, 0);
  // A run killed at the deadline by SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string suite_version(const std::string& tool) {
  const ScratchDir scratch;
  RunOptions options;
  options.args = {"--version"};
  options.cwd = scratch.path();
  const std::string text = run_tool(tool, options).out;
  const size_t last_blank = text.rfind(' ');
  if (last_blank == std::string::npos || text.empty() || text.back() != '\n') return "";
  // For "flist (fsuite) 1.2.3\n" the size is 21 and the last blank is at 14, so 5 characters are
  // taken from 15, leaving out the newline.
  return text.substr(last_blank + 1, text.size() - last_blank - 2);
}

}  // namespace e2e
