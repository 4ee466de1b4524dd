// Questions asked while the listing goes to a file: each question (with its file's head) is
// written on the terminal, where it is answered, and the file receives exactly what a run that
// asks nothing writes there, for the files answered Yes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace {

class QuestionTerminalTest : public e2e::TerminalTest {
 protected:
  // A file of the scratch directory opened for writing, as a shell's "> name" opens it.
  int open_for_output(const std::string& name) {
    const int fd = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << name;
    return fd;
  }
};

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The terminal line just before the question that ends `output` (fdel writes the file's
// head on a line of its own before the question).
std::string line_before_last(const std::string& output, const std::string& question) {
  const size_t at = output.rfind(question);
  if (at == std::string::npos || at < 2) return "";
  const size_t end = output.rfind('\n', at - 1);
  if (end == std::string::npos) return "";
  const size_t start = end == 0 ? std::string::npos : output.rfind('\n', end - 1);
  return output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

TEST_F(QuestionTerminalTest, FdelAsksOnTheTerminalAndLogsCompleteLinesOfTheFilesAnsweredYes) {
  const std::vector<std::string> names = {"a.bak", "b.bak", "c.bak"};
  for (const std::string& name : names) dir.write("asked/" + name, name + " data", 951782709);
  // The reference: the files answered Yes, deleted by a run that asks nothing.
  for (const std::string name : {"a.bak", "c.bak"}) dir.write("quiet/" + name, name + " data", 951782709);
  e2e::RunOptions options;
  options.args = {"-c", "*.bak"};
  options.cwd = dir / "quiet";
  const e2e::RunResult quiet = e2e::run_tool("fdel", options);
  ASSERT_EQ(quiet.status, 0) << quiet.err;

  const int log = open_for_output("log.txt");
  const std::string question = "delete ? (Yes/No/Ed/Sh/Ab) : ";
  {
    e2e::PtyProgram program("fdel", {"*.bak"}, dir / "asked", {}, -1, log);
    close(log);
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(program.wait_for(question)) << program.output();
      ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
      const std::string head = line_before_last(program.output(), question);
      program.type(head.find("b.bak") != std::string::npos ? "n" : "y");
    }
    EXPECT_EQ(program.wait_exit(), 0) << program.output();
    // Every question on the terminal, each after its file's head and ended with its answer.
    for (const std::string& name : names) {
      EXPECT_NE(program.output().find(name + "\r\n" + question), std::string::npos) << program.output();
    }
    EXPECT_EQ(std::count(program.output().begin(), program.output().end(), '?'), 3) << program.output();
    EXPECT_NE(program.output().find(question + "Y\r\n"), std::string::npos) << program.output();
    EXPECT_NE(program.output().find(question + "N\r\n"), std::string::npos) << program.output();
    // Nothing of the listing reaches the terminal.
    EXPECT_EQ(program.output().find("deleted"), std::string::npos) << program.output();
  }
  EXPECT_FALSE(dir.exists("asked/a.bak"));
  EXPECT_TRUE(dir.exists("asked/b.bak"));
  EXPECT_FALSE(dir.exists("asked/c.bak"));
  // The log holds the quiet run's lines, each with its file's name: no question, no bare ", ok".
  const std::string logged = dir.read("log.txt");
  EXPECT_EQ(sorted_lines(logged), sorted_lines(quiet.out)) << logged;
  EXPECT_EQ(logged.find('?'), std::string::npos) << logged;
}

// fexec and ffind ask on the listing stream itself; with standard output in a file the
// question moves to the terminal: standard error when it is one, else the controlling
// terminal. Either way the file and standard error hold what the run without questions writes.
TEST_F(QuestionTerminalTest, FexecAndFfindAskOnTheTerminalWhateverIsRedirected) {
  dir.write("a.log", "one TODO\n", 951782709);
  dir.write("b.log", "two\nTODO\n", 951782709);
  struct Case {
    const char* tool;
    std::vector<std::string> asking;  // the run that asks
    std::vector<std::string> quiet;   // the same run without questions
    const char* question;
  };
  const Case cases[] = {
      {"fexec", {"[wc", "-c", "~]", "*.log"}, {"-c", "[wc", "-c", "~]", "*.log"}, "execute 'wc' ? (Yes/No/Ed/Sh) : "},
      {"ffind", {"+j", "+c", "[TODO]", "*.log"}, {"+j", "[TODO]", "*.log"}, ", scan ? (Y/N) : "},
  };
  for (const Case& c : cases) {
    const e2e::RunResult quiet = run(c.tool, c.quiet);
    ASSERT_EQ(quiet.status, 0) << c.tool << quiet.err;
    for (const bool error_redirected : {false, true}) {
      SCOPED_TRACE(std::string(c.tool) + (error_redirected ? " 2>err.txt" : ""));
      const int out = open_for_output("out.txt");
      const int err = error_redirected ? open_for_output("err.txt") : -1;
      {
        e2e::PtyProgram program(c.tool, c.asking, dir.path(), {}, err, out);
        close(out);
        if (err >= 0) close(err);
        for (const char* name : {"a.log", "b.log"}) {
          (void)name;
          ASSERT_TRUE(program.wait_for(c.question)) << program.output();
          ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
          program.type("y");
        }
        EXPECT_EQ(program.wait_exit(), 0) << program.output();
        for (const char* name : {"a.log", "b.log"}) {
          EXPECT_NE(program.output().find(std::string(name) + (std::string(c.tool) == "fexec" ? ", " : "") +
                                          c.question + "Y\r\n"),
                    std::string::npos)
              << program.output();
        }
        // The terminal shows the questions and nothing of the listing, the hits or a command's
        // output.
        EXPECT_EQ(program.output().find("TODO)"), std::string::npos) << program.output();
        EXPECT_EQ(program.output().find("successfully"), std::string::npos) << program.output();
      }
      EXPECT_EQ(dir.read("out.txt"), quiet.out);
      if (error_redirected) {
        EXPECT_EQ(dir.read("err.txt"), quiet.err);
      }
    }
  }
}

// The error prompt after a failed file is a question too.
TEST_F(QuestionTerminalTest, TheErrorPromptIsAskedOnTheTerminal) {
  dir.write("a.txt", "");
  const int out = open_for_output("out.txt");
  e2e::PtyProgram program("fexec", {"-c", "+b", "[false]", "a.txt"}, dir.path(), {}, -1, out);
  close(out);
  ASSERT_TRUE(program.wait_for("Continue, Abort, Retry, enter Shell ? (C/A/R/S) : ")) << program.output();
  ASSERT_TRUE(program.wait_for_raw_mode()) << program.output();
  program.type("c");
  EXPECT_EQ(program.wait_exit(), e2e::kFailedFileStatus) << program.output();
  const std::string logged = dir.read("out.txt");
  EXPECT_EQ(logged.find("Continue"), std::string::npos) << logged;
  EXPECT_NE(logged.find("a.txt\n\nprocess returning 1 \n"), std::string::npos) << logged;
}

}  // namespace
