#include "core/platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace fcore {
namespace {

TEST(StartProgram, StatusOfTheProgram) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {{"true"}, 0},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "exit 255"}, 255},
      {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
      {{"no-such-program-anywhere"}, program_not_started},
      {{"/"}, program_not_started},
      {{""}, program_not_started},
      {{}, program_not_started},
  };
  for (const Case& c : cases) {
    for (WaitMode mode : {WaitMode::pass_on, WaitMode::shielded}) {
      EXPECT_EQ(start_program(c.arguments, mode), c.status)
          << (c.arguments.empty() ? "(none)" : c.arguments.back());
    }
  }
}

TEST(StartProgram, ArgumentsReachTheProgramAsGiven) {
  test_support::ScratchDir dir;
  const std::string out = dir / "out";
  const std::vector<std::string> words = {"a b", "$(touch x)", ";", "'\"", "-rf", "", "\xff"};
  std::vector<std::string> arguments = {"sh", "-c", "printf '<%s>' \"$@\" > \"$0\"", out};
  arguments.insert(arguments.end(), words.begin(), words.end());
  ASSERT_EQ(start_program(arguments), 0);
  std::string expected;
  for (const std::string& word : words) expected += "<" + word + ">";
  EXPECT_EQ(dir.read("out"), expected);
  EXPECT_FALSE(dir.exists("x"));
}

// A command that cannot start is told apart from one that ran, with the system's reason, so
// that the report can name it; a program that ran keeps its own status, 127 included.
TEST(RunProgram, NotStartedCarriesTheSystemsReason) {
  test_support::ScratchDir dir;
  dir.write("not-executable", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::vector<std::string> arguments;
    ProgramOutcome outcome;
    int status;
    const char* cause;  // null: started
  };
  const Case cases[] = {
      {{"no-such-program-anywhere"}, ProgramOutcome::not_started, 127, "No such file or directory"},
      {{dir / "not-executable"}, ProgramOutcome::not_started, 127, "Permission denied"},
      {{"/"}, ProgramOutcome::not_started, 127, "Permission denied"},
      {{}, ProgramOutcome::not_started, 127, "No such file or directory"},
      {{"sh", "-c", "exit 127"}, ProgramOutcome::exited, 127, nullptr},
      {{"sh", "-c", "exit 3"}, ProgramOutcome::exited, 3, nullptr},
      {{"sh", "-c", "kill -TERM $$"}, ProgramOutcome::signalled, 128 + SIGTERM, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
    const ProgramRun run = run_program(c.arguments);
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.status, c.status);
    if (c.cause != nullptr) {
      EXPECT_EQ(run.cause, c.cause);
      EXPECT_NE(run.system_error, 0);
    } else {
      EXPECT_TRUE(run.cause.empty());
    }
  }
}

// The signals a terminal sends: a program that dies of one while the tool shields itself was
// stopped by the user, and the tool ends the same way. Outside the shield the tool only reports
// the status.
TEST(StartProgramDeathTest, ProgramKilledByTheUsersSignalEndsTheShieldedTool) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ctrl-\ leaves no core files behind in the test's directory.
  const rlimit no_core = {0, 0};
  for (int number : {SIGINT, SIGQUIT}) {
    const std::string kill = "kill -" + std::to_string(number) + " $$";
    EXPECT_EXIT(
        {
          setrlimit(RLIMIT_CORE, &no_core);
          signal(number, SIG_DFL);
          start_program({"sh", "-c", kill}, WaitMode::shielded);
          std::exit(0);
        },
        testing::KilledBySignal(number), "")
        << number;
    EXPECT_EXIT(
        {
          setrlimit(RLIMIT_CORE, &no_core);
          signal(number, SIG_DFL);
          std::exit(start_program({"sh", "-c", kill}, WaitMode::pass_on));
        },
        testing::ExitedWithCode(128 + number), "")
        << number;
  }
}

}  // namespace
}  // namespace fcore
