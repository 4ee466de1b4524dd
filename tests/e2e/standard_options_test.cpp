// "--help" and "--version" in every program: the texts on standard output, status 0, no key
// awaited and no file touched; a file really named "--help" is reached as "./--help".

#include <sstream>
#include <string>
#include <vector>

#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace {

struct Program {
  const char* name;
  const char* title;  // the first line of the program's title
  // Arguments the program needs before it works on files at all (a bracketed word list).
  std::vector<std::string> words;
};

const Program programs[] = {
    {"fmove", "Move Files", {}},
    {"fcopy", "Copy files", {}},
    {"flist", "List and/or print files", {}},
    {"fcomp", "Compare files", {}},
    {"fdel", "Delete files", {}},
    {"ffind", "Find strings in files, even in binary files.", {"[word]"}},
    {"fexec", "Execute a command with each matching file.", {"[true]"}},
};

// The lines of the option list: what follows the list's heading up to the next empty line.
std::string option_list(const std::string& text) {
  const std::string heading = "option: parameters -- meaning\n\n";
  const size_t start = text.find(heading);
  if (start == std::string::npos) return "";
  const size_t from = start + heading.size();
  return text.substr(from, text.find("\n\n", from) + 1 - from);
}

using StandardOptionsTest = e2e::ToolTest;

TEST_F(StandardOptionsTest, VersionIsOneLineOnStandardOutput) {
  dir.write("a.txt", "a");
  for (const Program& p : programs) {
    e2e::RunResult r = run(p.name, {"--version"});
    EXPECT_EQ(r.status, 0) << p.name;
    EXPECT_EQ(r.out, std::string(p.name) + " (fsuite) " FSUITE_VERSION "\n");
    EXPECT_EQ(r.err, "") << p.name;
  }
  // Nothing was copied or moved to "" (the current directory) on the way.
  EXPECT_EQ(dir.read("a.txt"), "a");
}

TEST_F(StandardOptionsTest, HelpWritesSyntaxTitleAndTheInteractiveHelpsOptionList) {
  for (const Program& p : programs) {
    // "+h" opens the interactive help below; before "--help" it only shows as on.
    std::vector<std::string> args = p.words;
    args.insert(args.end(), {"+c", "-t", "+~a", "+h"});
    std::vector<std::string> with_help = args;
    with_help.push_back("--help");
    const e2e::RunResult help = run(p.name, with_help);
    EXPECT_EQ(help.status, 0) << p.name;
    EXPECT_EQ(help.err, "") << p.name;
    const std::string syntax = std::string("Syntax: ") + p.name +
                               " [<option>]* [@<command_line_include_file>] [<wild_path_name>]*\n\n";
    EXPECT_EQ(help.out.rfind(syntax + p.title, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\n+ c: -- confirm execution\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n- t: -- show file size"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n+~a: -- check"), std::string::npos) << help.out;

    // The same options shown by the interactive help (left with ESC) give the same list, where
    // "--help" gives every letter a meaning, those that take a parameter included.
    const e2e::RunResult interactive = run(p.name, args, "\x1b");
    ASSERT_EQ(interactive.status, 0) << p.name;
    EXPECT_NE(option_list(help.out), "") << help.out;
    std::istringstream help_lines(option_list(help.out));
    std::istringstream interactive_lines(option_list(interactive.err));
    std::string help_line;
    std::string interactive_line;
    size_t lines = 0;
    while (std::getline(help_lines, help_line)) {
      ASSERT_TRUE(std::getline(interactive_lines, interactive_line)) << help_line;
      EXPECT_NE(help_line.find(" -- "), std::string::npos) << p.name << ": " << help_line;
      if (interactive_line.find(" -- ") != std::string::npos) {
        EXPECT_EQ(help_line, interactive_line) << p.name;
      } else {
        EXPECT_EQ(help_line.rfind(interactive_line + " -- ", 0), 0u) << p.name << ": " << help_line;
      }
      ++lines;
    }
    EXPECT_FALSE(std::getline(interactive_lines, interactive_line)) << interactive_line;
    EXPECT_GE(lines, 14u) << p.name;
  }
}

TEST_F(StandardOptionsTest, FirstOfTheTwoWinsWhereverItStands) {
  struct Case {
    std::vector<std::string> args;
    bool version;
  } cases[] = {
      {{"--version", "--help"}, true},
      {{"--help", "--version"}, false},
      {{"x.txt", "+r", "--help"}, false},
      {{"/?", "--version"}, true},
  };
  for (const Case& c : cases) {
    const e2e::RunResult r = run("flist", c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(c.version ? "flist (fsuite) " : "Syntax: flist ", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(StandardOptionsTest, HelpTellsHowToNameAFileThatLooksLikeAnOption) {
  const e2e::RunResult help = run("fdel", {"--help"});
  EXPECT_NE(help.out.find("'--' ends the options: a file whose name starts with '-', '+', '!' or "
                          "'@' is\nnamed after it ('-- -x') or with its directory ('./-x').\n"),
            std::string::npos)
      << help.out;
  // After "--" the two standard options are file names.
  dir.write("--version", "v");
  const e2e::RunResult listed = run("flist", {"-j", "--", "--version", "--help"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("--version"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("(fsuite)"), std::string::npos) << listed.out;
}

TEST_F(StandardOptionsTest, FileNamedHelpIsReachedWithItsDirectory) {
  dir.write("--help", "12345");
  const e2e::RunResult listed = run("flist", {"-j", "./--help"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("./--help"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("Syntax:"), std::string::npos) << listed.out;

  const e2e::RunResult copied = run("fcopy", {"./--help", "copy/"});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(dir.read("copy/--help"), "12345");
}

// Between the brackets of a command "--help" is a word like any other.
TEST_F(StandardOptionsTest, BracketedWordIsNoStandardOption) {
  dir.write("a.txt", "a");
  const e2e::RunResult r = run("fexec", {"-c", "-t", "[printf", "<%s>", "--help]", "a.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "<--help>");
}

using StandardOptionsTerminalTest = e2e::TerminalTest;

// On a terminal, where the interactive help would wait for keys, "--help" waits for none.
TEST_F(StandardOptionsTerminalTest, HelpOnATerminalEndsWithoutAKey) {
  for (const Program& p : programs) {
    std::vector<std::string> args = p.words;
    args.push_back("--help");
    e2e::PtyProgram program(p.name, args, dir.path());
    EXPECT_EQ(program.wait_exit(), 0) << p.name << "\n" << program.output();
    EXPECT_NE(program.output().find("option: parameters -- meaning"), std::string::npos);
  }
}

}  // namespace
