/*
 * Starts helper programs through run_tool and checks which command, options and arguments reach
 * them and which status comes back. Environment variables choose the program, so a test points one
 * at a small script in a scratch directory at the front of PATH, runs the tool, then reads back
 * what the script recorded. Since the environment belongs to the whole process, the fixture clears
 * the tool variables before a test and puts the old values back after it. The table of path cases
 * at the end calls argument_path alone and starts nothing.
 */
#include "core/services/commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace fcore {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
 public:
  // Runs as the fixture goes away, also after a failed assertion. A variable that was unset before
  // is removed again, not left behind as an empty string.
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change of a name saves its value. SetUp clears PRINT_CMD and a test may then
    // set it twice, yet the value put back is the one from before SetUp.
    if (saved_.find(name) == saved_.end()) {
      const char* old = std::getenv(name.c_str());
      // The text is copied because the setenv below may invalidate the pointer that getenv
      // returned.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A scratch directory on PATH holding small scripts; "record" writes its arguments, one per
// line, to the file named by RECORD.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scratch directory comes first so that its scripts are found by bare name; the system
    // directories stay for programs the scripts call, such as sleep.
    env_.set("PATH", dir_.path() + ":/usr/bin:/bin");
    env_.set("RECORD", dir_ / "record.txt");
    // Values exported by the developer's own shell would otherwise hide the built-in defaults.
    for (const char* name : {"EDITOR", "EDITOR_OPT", "SHELL", "SHELL_OPT", "DIFF_CMD", "DIFF_OPT",
                             "PRINT_CMD", "PRINT_OPT"})
      env_.set(name, std::nullopt);
    // printf repeats its format for each argument, and the quoted "$@" keeps an argument with
    // blanks in one piece. The redirection empties the file first, so it shows the latest run
    // alone.
    script("record", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$RECORD\"\n");
  }

  void script(const std::string& name, const std::string& text) const {
    dir_.write(name, text);
    chmod((dir_ / name).c_str(), 0755);
  }
  // Gives an empty list if nothing was recorded. An argument with a newline inside would come back
  // as two entries.
  std::vector<std::string> recorded() const {
    std::ifstream in(dir_ / "record.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Declared before env_, so on destruction the environment is restored before the directory
  // object goes.
  test_support::ScratchDir dir_;
  Environment env_;
};

TEST_F(Commands, TableDefaultsAndVariables) {
  const struct {
    int kind;
    const char* name;
    const char* command;
  } defaults[] = {{command_editor, "editor", "vi"},
                  {command_shell, "shell", "/bin/sh"},
                  {command_diff, "diff", "diff"},
                  {command_print, "print", "cat"}};
  for (const auto& row : defaults) {
    const ToolCommand& entry = tool_commands[row.kind];
    EXPECT_STREQ(entry.name, row.name);
    EXPECT_EQ(command_of(entry), row.command);
    EXPECT_EQ(options_of(entry), "");
    env_.set(entry.command_variable, std::string("prog-") + row.name);
    env_.set(entry.options_variable, std::string("-o ") + row.name);
    EXPECT_EQ(command_of(entry), std::string("prog-") + row.name);
    EXPECT_EQ(options_of(entry), std::string("-o ") + row.name);
  }
  // The loop takes the variable names from the table itself and would pass with other names, so
  // some of them are pinned here.
  EXPECT_STREQ(tool_commands[command_editor].command_variable, "EDITOR");
  EXPECT_STREQ(tool_commands[command_shell].command_variable, "SHELL");
  EXPECT_STREQ(tool_commands[command_diff].options_variable, "DIFF_OPT");
  EXPECT_STREQ(tool_commands[command_print].command_variable, "PRINT_CMD");
}

TEST_F(Commands, EmptyCommandVariableFallsBackToTheDefault) {
  // A value of blanks holds no word to run, so it counts as empty.
  env_.set("PRINT_CMD", "  ");
  EXPECT_EQ(command_of(tool_commands[command_print]), "cat");
}

TEST_F(Commands, EachArgumentArrivesWhole) {
  env_.set("PRINT_CMD", "record");
  // Each value but the last would change if a shell or a format string touched it: "a b" would
  // split, "%%" would shrink, ";" would start a second command.
  const std::vector<std::string> arguments{"a b", "50%s%%", "a;rm -rf x", "$HOME", "it's", "-n"};
  EXPECT_EQ(run_tool(command_print, arguments), 0);
  EXPECT_EQ(recorded(), arguments);
}

TEST_F(Commands, CommandAndOptionWordsComeFirst) {
  env_.set("DIFF_CMD", "record");
  env_.set("DIFF_OPT", "-w");
  EXPECT_EQ(run_tool(command_diff, {"-bB", "new file", "old"}), 0);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"-w", "-bB", "new file", "old"}));

  // Here the command variable carries an option as well. Runs of blanks and tabs separate words,
  // and outer blanks add no empty ones.
  env_.set("EDITOR", "record  -e");
  env_.set("EDITOR_OPT", " -1\t-2 ");
  EXPECT_EQ(run_tool(command_editor, {"f"}), 0);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"-e", "-1", "-2", "f"}));
}

TEST_F(Commands, ExitStatuses) {
  script("three", "#!/bin/sh\nexit 3\n");
  // "$$" is the script's own process id, so the shell dies by SIGTERM instead of exiting.
  script("killed", "#!/bin/sh\nkill -TERM $$\n");
  env_.set("PRINT_CMD", "three");
  EXPECT_EQ(run_tool(command_print, {"x"}), 3);
  env_.set("PRINT_CMD", "killed");
  EXPECT_EQ(run_tool(command_print, {"x"}), 128 + SIGTERM);
  // Should a bad kind start the print command after all, "record" would leave its file behind,
  // which the last check would see.
  env_.set("PRINT_CMD", "record");
  EXPECT_EQ(run_tool(4, {"x"}), command_bad_kind);
  EXPECT_EQ(run_tool(-1, {"x"}), command_bad_kind);
  EXPECT_FALSE(fs::exists(dir_ / "record.txt"));
}

TEST_F(Commands, ProgramThatCannotBeStartedIsReported) {
  env_.set("PRINT_CMD", "no-such-program");
  env_.set("PRINT_OPT", "-q");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_tool(command_print, {"a b", "c"}), command_not_started);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string message =
      "  Couldn't execute print 'no-such-program -q a b c' DOS: No such file or directory\n";
  // Other text may come before the message, so only the tail is compared. Without this check a
  // shorter text would make the subtraction wrap and substr throw.
  ASSERT_GE(err.size(), message.size());
  EXPECT_EQ(err.substr(err.size() - message.size()), message);
}

TEST_F(Commands, ShellFallbackKeepsArgumentsHarmless) {
  // Without a "#!" line only the shell can run this script.
  script("plain", "printf '%s\\n' \"$@\" > \"$RECORD\"\n");
  // Bait: the "rm" inside the arguments would delete this file if a shell ever evaluated them.
  std::ofstream(dir_ / "x") << "keep";
  env_.set("PRINT_CMD", "plain");
  const std::vector<std::string> arguments{"a;rm -rf x", "$(rm x)", "b'c"};
  {
    // The arguments name "x" without a directory, so the bait works only from inside the scratch
    // directory.
    const test_support::CurrentDirectory here(dir_.path());
    EXPECT_EQ(run_tool(command_print, arguments), 0);
  }
  EXPECT_EQ(recorded(), arguments);
  EXPECT_TRUE(fs::exists(dir_ / "x"));
}

TEST_F(Commands, InterruptWhileTheCommandRunsDoesNotEndTheTool) {
  // Waits (ten seconds at most) for the test's go-ahead.
  script("waiter",
         "#!/bin/sh\n: > \"$RECORD\"\ni=0\n"
         "while [ ! -e \"$RECORD.go\" ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done\n");
  env_.set("SHELL", "waiter");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child plays the tool. _exit keeps it from running the fixture's cleanup or the remaining
  // tests a second time.
  if (child == 0) _exit(run_tool(command_shell, {}) == 0 ? 0 : 1);
  // The script creates record.txt as its first act, so the file shows that the command is running
  // and the interrupt does not come too early.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(dir_ / "record.txt") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Only the tool gets this signal, whereas Ctrl-C at a terminal reaches the whole foreground
  // group.
  kill(child, SIGINT);
  // Leaves the signal time to act while the script still waits; the go-ahead file then lets it end
  // with status 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ofstream(dir_ / "record.txt.go") << "";
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A leading "-" or "+" gains "./". The drive prefix goes first: "c:-n" becomes "-n" and then
// "./-n". In "dir/a:b" the colon does not follow a single leading letter, so the path stays as it
// is.
TEST(ArgumentPath, HandsThePathTheSystemReadsAndShieldsOnlyRelativePathsThatLookLikeOptions) {
  const struct {
    const char* path;
    const char* handed;
  } cases[] = {
      {"-n", "./-n"},           {"--help", "./--help"}, {"+1", "./+1"},
      {"-", "./-"},             {"-dir/x", "./-dir/x"}, {"a-b", "a-b"},
      {"dir/-n", "dir/-n"},     {"/abs/-n", "/abs/-n"}, {"./-n", "./-n"},
      {"", ""},                 {"~", "~"},
      // A drive letter names the one file tree: the program gets the file the tool worked on.
      {"c:b.bak", "b.bak"},     {"C:/data/x", "/data/x"}, {"c:-n", "./-n"},
      {"dir/a:b", "dir/a:b"},   {"./a:b", "./a:b"},
  };
  for (const auto& c : cases) EXPECT_EQ(argument_path(c.path), c.handed) << c.path;
}

}  // namespace
}  // namespace fcore
