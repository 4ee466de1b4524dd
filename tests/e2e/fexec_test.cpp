// fexec end to end: the bracketed command with its "~" words, the question and its keys, the
// outcomes of commands that succeed, fail, cannot start or die, the quiet mode, and names
// that a shell would read as code, run against small trees in a scratch directory.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/listing.h"
#include "e2e/run_tool.h"

namespace {

using e2e::size_column;

const std::string question_tail = " ? (Yes/No/Ed/Sh) : ";
const std::string error_prompt = "Continue, Abort, Retry, enter Shell ? (C/A/R/S) : ";

// The lines of `text`, sorted: the walk meets a directory's files in the system's order.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class FexecTest : public e2e::ToolTest {
 protected:
  // An executable script in the scratch directory; returns its path.
  std::string script(const std::string& name, const std::string& body) {
    dir.write(name, "#!/bin/sh\n" + body);
    const std::string path = dir / name;
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(FexecTest, WithoutABracketedCommandOnlyTheHelpIsShown) {
  dir.write("a.txt", "");
  const e2e::RunResult r = run("fexec", {"touch", "ran", "*.txt"}, "\033OP ");
  // The banner shows the version "--version" shows.
  const std::string version = e2e::suite_version("fexec");
  ASSERT_FALSE(version.empty());
  EXPECT_NE(r.err.find("FExec, (V) " + version + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Execute a command with each matching file.\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("ran"));
}

TEST_F(FexecTest, EveryTildeWordTakesTheWholePathAndOtherWordsStay) {
  dir.write("a.txt", "");
  dir.write("b.txt", "");
  const e2e::RunResult r =
      run("fexec", {"-c", "-t", "[printf", "%s|%s|%s|%s\\n", "~", "~.bak", "plain", "~]", "*.txt"});
  EXPECT_EQ(sorted_lines(r.out),
            (std::vector<std::string>{"a.txt|a.txt|plain|a.txt", "b.txt|b.txt|plain|b.txt"}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // Without any "~" word the same command runs once for every file.
  const e2e::RunResult same = run("fexec", {"-c", "-t", "[printf", "same\\n]", "*.txt"});
  EXPECT_EQ(same.out, "same\nsame\n");
}

TEST_F(FexecTest, ConfirmedCommandIsCountedAndEndsItsLineWithOk) {
  dir.write("a.txt", "");
  const e2e::RunResult r = run("fexec", {"[printf", "<%s>", "~]", "a.txt"}, "y");
  EXPECT_EQ(r.out, size_column("0") + "a.txt, execute 'printf'" + question_tail + "\n" + "<a.txt>" +
                       ", ok\n" + "1 file and 0 directories with 0 bytes successfully executed\n");
  EXPECT_EQ(r.err, "Y");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FexecTest, QuestionKeys) {
  dir.write("a.txt", "");
  const std::map<std::string, std::string> env = {{"EDITOR", "printf E[%s]"},
                                                  {"SHELL", "printf S[%s]"}};
  const std::string question = "a.txt, execute 'printf'" + question_tail + "\n";
  const std::vector<std::string> args = {"-t", "[printf", "<%s>", "~]", "a.txt"};
  const std::string none = "No files like 'a.txt' successfully executed\n";

  // Ed opens the editor on the file, Sh starts the shell; both come back to the question.
  // Wrong keys ring the bell.
  e2e::RunResult r = run("fexec", args, "xesy", env);
  EXPECT_EQ(r.out, question + "E[a.txt]" + question + "S[]" + question + "<a.txt>");
  EXPECT_EQ(r.err, "\aESY");
  EXPECT_EQ(r.status, 0);

  // No skips the file: nothing runs, nothing is counted, no error prompt, no failure.
  r = run("fexec", {"+b", "[touch", "ran]", "a.txt"}, "n", env);
  EXPECT_EQ(r.out, size_column("0") + "a.txt, execute 'touch'" + question_tail + "\n" + none);
  EXPECT_EQ(r.err, "N");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("ran"));

  // A closed input answers No.
  r = run("fexec", {"[touch", "ran]", "a.txt"}, "", env);
  EXPECT_EQ(r.out, size_column("0") + "a.txt, execute 'touch'" + question_tail + "\n" + none);
  EXPECT_EQ(r.err, "N");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("ran"));
}

TEST_F(FexecTest, FailedCommandsShowTheirStatusAndEndTheRunWithFour) {
  dir.write("a.txt", "");
  struct Case {
    std::vector<std::string> command;
    std::string outcome;
  };
  const Case cases[] = {
      {{"[false]"}, "\nprocess returning 1 \n"},
      // Status 4 is a failure like any other, not the answer No.
      {{"[sh", "-c", "exit 4]"}, "\nprocess returning 4 \n"},
      {{"[sh", "-c", "kill -TERM $$]"}, "\nprocess returning 143 \n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-c", "+b"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.push_back("a.txt");
    const e2e::RunResult r = run("fexec", args, "c");
    EXPECT_EQ(r.out, size_column("0") + "a.txt\n" + c.outcome + error_prompt + "\n" +
                         "No files like 'a.txt' successfully executed\n")
        << c.command[0];
    // No report of the start's own: the outcome line says it all.
    EXPECT_EQ(r.err, "C") << c.command[0];
    EXPECT_EQ(r.status, 4) << c.command[0];
  }
}

// A command that cannot be started is named with the system's reason instead of a status of
// its own; it is a failed file like any other.
TEST_F(FexecTest, ACommandThatCannotBeStartedIsNamedWithItsCause) {
  dir.write("a.txt", "");
  dir.write("not-executable", "#!/bin/sh\n");
  const struct {
    std::string program;
    std::string cause;
  } cases[] = {
      {"no-such-program-of-fexec", "No such file or directory"},
      {"./not-executable", "Permission denied"},
      {"./a.txt/x", "Not a directory"},
  };
  for (const auto& c : cases) {
    const e2e::RunResult r = run("fexec", {"-c", "+b", "[" + c.program, "~]", "a.txt"}, "c");
    EXPECT_EQ(r.err, "ERROR: cannot run '" + c.program + "'\nCAUSE: " + c.cause + "\nC") << c.program;
    EXPECT_EQ(r.out, size_column("0") + "a.txt\n" + error_prompt + "\n" +
                         "No files like 'a.txt' successfully executed\n")
        << c.program;
    EXPECT_EQ(r.status, 4) << c.program;
  }
}

TEST_F(FexecTest, FailureWithoutBreakGoesOnAndARetryThatSucceedsIsNoFailure) {
  dir.write("a.txt", "");
  dir.write("b.txt", "");
  const e2e::RunResult r = run("fexec", {"-c", "-t", "[sh", "-c", "echo \"$0\"; exit 1", "~]", "*.txt"});
  EXPECT_EQ(sorted_lines(r.out), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(r.status, 4);

  // Fails on its first run and succeeds on the second.
  const std::string flaky = script("flaky.sh", "test -e ran && exit 0\n: > ran\nexit 1\n");
  const e2e::RunResult retried = run("fexec", {"-c", "+b", "[" + flaky + "]", "a.txt"}, "r");
  EXPECT_EQ(retried.out, size_column("0") + "a.txt\n" + "\nprocess returning 1 \n" + error_prompt +
                             "\n" + size_column("0") + "a.txt\n" + ", ok\n" +
                             "1 file and 0 directories with 0 bytes successfully executed\n");
  EXPECT_EQ(retried.status, 0);
}

TEST_F(FexecTest, WithConfirmTalkAndJabberOffOnlyTheCommandsSpeak) {
  dir.write("a.txt", "x");
  const e2e::RunResult r =
      run("fexec", {"-c", "-t", "-j", "[sh", "-c", "echo \"out $0\"; echo \"err $0\" >&2; exit 2", "~]",
                    "a.txt"});
  EXPECT_EQ(r.out, "out a.txt\n");
  EXPECT_EQ(r.err, "err a.txt\n");
  EXPECT_EQ(r.status, 4);
}

TEST_F(FexecTest, PrintsMovesTheListingToStandardError) {
  dir.write("a.txt", "");
  const e2e::RunResult r = run("fexec", {"+p", "[printf", "<%s>", "~]", "a.txt"}, "y");
  EXPECT_EQ(r.out, "<a.txt>1 file and 0 directories with 0 bytes successfully executed\n");
  EXPECT_EQ(r.err, size_column("0") + "a.txt, execute 'printf'" + question_tail + "Y\n, ok\n");
}

TEST_F(FexecTest, HostileNamesArriveIntactAsOneArgumentEach) {
  const std::vector<std::string> names = {"a b",       "q'u\"o",     "semi;colon", "$(touch x)",
                                          "`touch y`", "-rf",        "+opt",       "back\\slash",
                                          "\xff\xfe.dat", "star*"};
  for (const std::string& name : names) dir.write(name, "");
  const e2e::RunResult r = run("fexec", {"-c", "-t", "[printf", "<%s>\\n", "~]", "*"});
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    // A leading "-" or "+" can never make the name an option.
    expected.push_back("<" + (name[0] == '-' || name[0] == '+' ? "./" + name : name) + ">");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted_lines(r.out), expected);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("x"));
  EXPECT_FALSE(dir.exists("y"));

  // The editor of the question gets the same safe form.
  const e2e::RunResult edited =
      run("fexec", {"[true]", "?rf"}, "en", {{"EDITOR", "printf E[%s]"}});
  EXPECT_NE(edited.out.find("E[./-rf]"), std::string::npos) << edited.out;
}

TEST_F(FexecTest, TildeAsTheProgramRunsTheFoundFileAndIsShownAsTilde) {
  script("hello.sh", "echo \"hello from $0\"\n");
  const e2e::RunResult r = run("fexec", {"-t", "[~", "arg]", "*.sh"}, "y");
  EXPECT_EQ(r.out, "hello.sh, execute '~'" + question_tail + "\nhello from ./hello.sh\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
