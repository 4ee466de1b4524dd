// End-to-end test support: running a built program of the suite with given arguments,
// environment and standard-input bytes, in a scratch directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace e2e {

// The exit status of a run in which a file failed and stayed failed.
constexpr int kFailedFileStatus = 4;

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal number
};

struct RunOptions {
  std::vector<std::string> args;            // without the program name
  std::map<std::string, std::string> env;   // added to (or replacing in) a small fixed base
  std::string input;                        // bytes on standard input, then end of input
  std::string cwd;                          // working directory; empty: the scratch directory
  int timeout_seconds = 60;                 // the program is killed after this
};

// Path of a built program of the suite ("flist", "fcopy", ...); an absolute path is taken
// as it is.
std::string program_path(const std::string& tool);

// The argument and environment vectors of a run of `tool`, ready for posix_spawn or execve:
// the program's path followed by `args`, and a fixed base environment (PATH, HOME, TZ=UTC,
// LC_ALL=C.UTF-8, the sanitizer's options) with `env` added or replacing.
class ProgramCall {
 public:
  ProgramCall(const std::string& tool, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env);
  ProgramCall(const ProgramCall&) = delete;
  ProgramCall& operator=(const ProgramCall&) = delete;

  const std::string& program() const { return texts_.front(); }
  char** argv() { return argv_.data(); }
  char** envp() { return envp_.data(); }

 private:
  std::vector<std::string> texts_;  // the arguments, then the environment entries
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Runs `tool` and waits for it, with the environment of a ProgramCall.
RunResult run_tool(const std::string& tool, const RunOptions& options);

using test_support::ScratchDir;

// The version "--version" of `tool` shows ("flist (fsuite) 1.2.3" gives "1.2.3").
std::string suite_version(const std::string& tool);

// Base test fixture with a scratch directory and a runner that works in it.
class ToolTest : public ::testing::Test {
 protected:
  ToolTest() = default;
  // The scratch directory in `parent` (the system's temporary directory when empty).
  explicit ToolTest(const std::string& parent) : dir(parent) {}
  ScratchDir dir;
  RunResult run(const std::string& tool, std::vector<std::string> args,
                const std::string& input = "", std::map<std::string, std::string> env = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.input = input;
    options.env = std::move(env);
    options.cwd = dir.path();
    return run_tool(tool, options);
  }
};

}  // namespace e2e
