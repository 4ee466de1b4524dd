// End-to-end tests of command lines that cannot mean what they say: each is refused with an
// ERROR line (and a CAUSE line where it helps) and status 2 before any file is read, written,
// renamed or deleted; and "--", after which every argument is a file name, whatever it starts
// with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_tool.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Every entry below `root` with its content (files), its target (links) or "<dir>", and its
// modification time: what a run that touched nothing leaves as it found it.
std::map<std::string, std::string> tree_state(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string what = std::to_string(info.st_mtim.tv_sec) + "." +
                       std::to_string(info.st_mtim.tv_nsec) + " ";
    if (entry.is_symlink()) {
      what += "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      what += "<dir>";
    } else {
      std::string content;
      if (std::FILE* file = std::fopen(entry.path().c_str(), "rb")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
          content.append(buffer, got);
        }
        std::fclose(file);
      }
      what += content;
    }
    state[relative] = what;
  }
  return state;
}

// A command line that is refused: the program, its arguments and what it writes.
struct Refusal {
  const char* tool;
  std::vector<std::string> args;
  std::string error;  // the whole of standard error: the ERROR line, and a CAUSE line
};

using RefusedCommandLineTest = ToolTest;

// Each refusal: status 2, nothing on standard output, its ERROR line (and CAUSE line), and
// every file of the fixture as it was.
TEST_F(RefusedCommandLineTest, NothingIsTouched) {
  dir.write("a.txt", "a");
  dir.write("b.bak", "b");
  dir.write("-x.txt", "x");
  dir.write("sub/c.txt", "c");
  dir.write("important.txt", "keep");
  dir.write("victim", "keep");
  dir.write("nul.lst", "a.txt\nimportant.txt" + std::string(1, '\0') + ".bak\n");
  dir.write("long.lst", "a.txt\r\n" + std::string(4095, 'x') + "victim\n");
  dir.write("blank.lst", "a.txt\n\nb.bak\n");
  // Walks that start at the root: if one were not refused, it would find nothing to act on
  // (no name matches, and a dependency is required that does not exist).
  const std::string nowhere = "fsuite-no-such-name-*";
  const std::string root = "ERROR: refusing to work recursively on '/'\n";
  const std::string date_forms =
      "CAUSE: a date is written dd.mm.yyyy or yyyy-mm-dd, a time hh:mm[:ss]\n";
  const std::string one_dash = "CAUSE: long options begin with '--'\n";
  const std::string dry_run_hint = "CAUSE: did you mean '--dry-run'?\n";
  const std::string backslash =
      "ERROR: a leading '\\' names the root directory: write '/' for it\n";
  const std::string no_name_exec =
      "ERROR: no file name given, name the files to run the command for (for example '*')\n";
  const Refusal refusals[] = {
      {"fdel", {"-c", "--force", "*"}, "ERROR: unknown option '--force'\n"},
      {"fdel", {"-c", "*", "--verbose"}, "ERROR: unknown option '--verbose'\n"},
      {"fmove", {"--dry-run=yes", "*.txt", "sub/"}, "ERROR: unknown option '--dry-run=yes'\n"},
      {"fcopy", {"--recursive", "*", "copy/"}, "ERROR: unknown option '--recursive'\n"},
      {"fexec", {"-c", "[rm", "~]", "--all", "*"}, "ERROR: unknown option '--all'\n"},
      {"fdel", {"-c", "+sh", "*"}, "ERROR: invalid parameter '+sh' of option S\n"},
      {"fdel", {"-c", "+~d12.3", "*"},
       "ERROR: invalid parameter '+~d12.3' of option D\n" + date_forms},
      {"fmove", {"*.txt", "+y1.2.3.4", "sub/"},
       "ERROR: invalid parameter '+y1.2.3.4' of option Y\n" + date_forms},
      {"fdel", {"-c", "+o1.1.20011", "*"},
       "ERROR: invalid parameter '+o1.1.20011' of option O\n" + date_forms},
      {"fdel", {"-c", "+y2026-12-18 10:00", "*"},
       "ERROR: invalid parameter '+y2026-12-18 10:00' of option Y\n" + date_forms},
      // Letters and characters that are no option, after any operator.
      {"fdel", {"-c", "-n", "*.bak"}, "ERROR: unknown option '-n'\n"},
      {"fdel", {"+Q", "-c", "*"}, "ERROR: unknown option '+Q'\n"},
      {"fdel", {"-c", "-rf", "sub"}, "ERROR: unknown option '-rf'\n"},
      {"fexec", {"-c", "[touch", "~.done]", "-*.bak"}, "ERROR: unknown option '-*.bak'\n"},
      {"fmove", {"-c", "!*.bak", "sub/"}, "ERROR: unknown option '!*.bak'\n"},
      {"ffind", {"[a]", "+~x", "*"}, "ERROR: unknown option '+~x'\n"},
      {"fcopy", {"-c", "+r?", "*", "copy/"}, "ERROR: unknown option '+r?'\n"},
      // Long options with one dash, and mistyped ones.
      {"fdel", {"-dry-run", "-c", "*.bak"}, "ERROR: unknown option '-dry-run'\n" + one_dash},
      {"fmove", {"-c", "*.txt", "sub/", "-help"}, "ERROR: unknown option '-help'\n" + one_dash},
      {"flist", {"-version"}, "ERROR: unknown option '-version'\n" + one_dash},
      {"fdel", {"-c", "--dryrun", "*"}, "ERROR: unknown option '--dryrun'\n" + dry_run_hint},
      {"fdel", {"-c", "--dry_run", "*"}, "ERROR: unknown option '--dry_run'\n" + dry_run_hint},
      {"fmove", {"-c", "--dry", "*.txt", "sub/"}, "ERROR: unknown option '--dry'\n" + dry_run_hint},
      // Dashes and plus signs that only look like "-" and "+".
      {"fmove", {"\u2014dry-run", "-c", "*.bak", "sub/"},
       "ERROR: unknown option '\u2014dry-run'\nCAUSE: '\u2014' is not the ASCII '-' or '+'\n"},
      {"fdel", {"-c", "\u2013o1.1.2001", "*"},
       "ERROR: unknown option '\u2013o1.1.2001'\nCAUSE: '\u2013' is not the ASCII '-' or '+'\n"},
      {"fcopy", {"\uFF0Br", "*", "copy/"},
       "ERROR: unknown option '\uFF0Br'\nCAUSE: '\uFF0B' is not the ASCII '-' or '+'\n"},
      // A leading backslash names the root directory (where nothing here would be found).
      {"fdel", {"-c", "+sH", "\\" + nowhere}, backslash},
      {"fmove", {"-c", "*.txt", "\\fsuite-no-such-directory\\*.old"}, backslash},
      {"fexec", {"-c", "[touch", "~.done]", "--", "\\" + nowhere}, backslash},
      {"fdel", {"-c", "@\\fsuite-no-such-list"}, backslash},
      // Doubled inside quotes, with a server but no share: "//name", a name in the root.
      {"fmove", {"-c", "fsuite-none*.txt", "\\\\fsuite-no-such-server"}, backslash},
      // No name where a name is needed.
      {"fmove", {"-c"}, "ERROR: no file name given, name the files to move (for example '*')\n"},
      {"fmove", {"-c", "", "sub/"},
       "ERROR: no file name given, name the files to move (for example '*')\n"},
      {"fexec", {"-c", "[touch", "~.done]"}, no_name_exec},
      {"fexec", {"-c", "[touch", "~.done]", "+r", "--"}, no_name_exec},
      {"fexec", {"-c", "[touch", "~.done]", "@blank.lst"}, no_name_exec},
      {"flist", {"+u0[0]1"}, "ERROR: invalid parameter '+u0[0]1' of option U\n"},
      {"fdel", {"-c"}, "ERROR: no file name given, name the files to delete (for example '*')\n"},
      {"fdel", {"-c", "+r", "--"},
       "ERROR: no file name given, name the files to delete (for example '*')\n"},
      {"fdel", {"-c", "a.txt", ""},
       "ERROR: no file name given, name the files to delete (for example '*')\n"},
      {"fdel", {"-c", "@blank.lst"},
       "ERROR: no file name given, name the files to delete (for example '*')\n"},
      {"fexec", {"-c", "[rm", "~", "a.txt"}, "ERROR: missing ']' after the words\n"},
      {"ffind", {"[a", "b.bak"}, "ERROR: missing ']' after the words\n"},
      {"ffind", {"[x]", "*", "["}, "ERROR: missing ']' after the words\n"},
      {"fdel", {"-c", "@nul.lst"},
       "ERROR: cannot read include file 'nul.lst'\nCAUSE: line 2 is not one file name\n"},
      {"fdel", {"-c", "@long.lst"},
       "ERROR: cannot read include file 'long.lst'\nCAUSE: line 2 is not one file name\n"},
      {"fdel", {"-c", "+r", "+e", "/" + nowhere, "missing/"}, root},
      {"fdel", {"-c", "+r", "+e", "//" + nowhere, "missing/"}, root},
      {"fdel", {"-c", "+r", "+e", "/../" + nowhere, "missing/"}, root},
      {"fdel", {"-c", "+r", "+e", "/./" + nowhere, "missing/"}, root},
      {"fdel", {"-c", "+r", "+e", "C:\\" + nowhere, "missing/"}, root},
      {"fdel", {"-c", "+r", "+e", "/..", "missing/"}, root},
      {"fdel", {"-c", "+r", "+e", "a.txt", "missing/", "/", "missing/"}, root},
      {"fdel", {"-c", "+sD", "+e", "/" + nowhere, "missing/"}, root},
      {"fdel", {"-c", "+s", "+e", "/" + nowhere, "missing/"}, root},  // S alone has D
      {"fmove", {"+r", "+e", "/" + nowhere, "missing/"}, root},
  };
  const std::map<std::string, std::string> before = tree_state(dir.path());
  for (const Refusal& r : refusals) {
    const RunResult result = run(r.tool, r.args);
    const std::string shown = r.tool + (" " + testing::PrintToString(r.args));
    EXPECT_EQ(result.status, 2) << shown;
    EXPECT_EQ(result.err, r.error) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_EQ(tree_state(dir.path()), before) << shown;
  }
}

// A name without a directory walks the current one: from "/" a recursive delete or move is
// refused too, while the same line works below it.
TEST_F(RefusedCommandLineTest, RelativeNamesFromTheRootAreRefused) {
  const std::vector<std::string> lines[] = {
      {"fdel", "-c", "+r", "+e", "fsuite-no-such-name-*", "missing/"},
      {"fmove", "+r", "+e", "fsuite-no-such-name-*", "/fsuite-no-such-directory/"},
  };
  for (const std::vector<std::string>& line : lines) {
    RunOptions options;
    options.args.assign(line.begin() + 1, line.end());
    options.cwd = "/";
    const RunResult refused = run_tool(line[0], options);
    EXPECT_EQ(refused.status, 2) << line[0];
    EXPECT_EQ(refused.err, "ERROR: refusing to work recursively on '/'\n") << line[0];

    options.cwd = dir.path();
    const RunResult below = run_tool(line[0], options);
    EXPECT_EQ(below.status, 0) << line[0] << below.err;
  }
}

// Hostile argument lists around one name: the prefixes of "+-!~@/" as arguments and after
// "--", empty arguments, "--" twice, slips of the hand (a letter that is no option, a long
// option with one dash or mistyped, an em dash). Each run is refused (nothing changes) or
// deletes the one file named, and a file named by the hostile argument itself only after "--".
TEST_F(RefusedCommandLineTest, HostileArgumentsNeverWidenTheSelection) {
  std::vector<std::string> hostile = {"", "--", "/?", "-n", "-dry-run", "--dry", "\u2014", "!*"};
  const std::string marks = "+-!~@/";
  for (size_t length = 1; length <= marks.size(); ++length) hostile.push_back(marks.substr(0, length));
  std::vector<std::vector<std::string>> lines;
  for (const std::string& h : hostile) {
    lines.push_back({"-c", h, "a.txt"});
    lines.push_back({"-c", "a.txt", h});
    lines.push_back({"-c", "--", h, "a.txt"});
    lines.push_back({"-c", "--", "--", h, "a.txt"});
    lines.push_back({"-c", "+r", h, "--", "a.txt"});
  }
  for (const std::vector<std::string>& line : lines) {
    ScratchDir fixture;
    for (const std::string& h : hostile) {
      if (!h.empty() && h.find('/') == std::string::npos) fixture.write(h, "h");
    }
    fixture.write("a.txt", "a");
    fixture.write("b.txt", "b");
    fixture.write("sub/c.txt", "c");
    const std::map<std::string, std::string> before = tree_state(fixture.path());
    RunOptions options;
    options.args = line;
    options.cwd = fixture.path();
    const RunResult r = run_tool("fdel", options);
    const std::map<std::string, std::string> after = tree_state(fixture.path());
    const std::string shown = testing::PrintToString(line);
    if (r.status == 2) {
      EXPECT_EQ(after, before) << shown;
      continue;
    }
    EXPECT_EQ(r.status, 0) << shown << r.err;
    // Names after the first "--" are files, the others options or the one name.
    std::vector<std::string> named = {"a.txt"};
    const auto end = std::find(line.begin(), line.end(), "--");
    if (end != line.end()) named.insert(named.end(), end + 1, line.end());
    for (const auto& [name, state] : before) {
      if (after.count(name) != 0) continue;
      EXPECT_NE(std::find(named.begin(), named.end(), name), named.end())
          << shown << " deleted " << name;
    }
  }
}

using EndOfOptionsTest = ToolTest;

// After "--" names that start with "-", "+", "@" or that read "--help" are files: listed,
// copied and deleted as themselves, and nothing else is.
TEST_F(EndOfOptionsTest, NamesAfterItAreFiles) {
  const std::vector<std::string> odd = {"-foo.txt", "+r", "@list", "--help", "!x"};
  for (const std::string& name : odd) dir.write(name, "content of " + name);
  dir.write("a", "a");
  dir.write("b", "b");

  std::vector<std::string> args = {"-j", "--"};
  args.insert(args.end(), odd.begin(), odd.end());
  const RunResult listed = run("flist", args);
  EXPECT_EQ(listed.status, 0) << listed.err;
  for (const std::string& name : odd) {
    EXPECT_NE(listed.out.find(" " + name + " "), std::string::npos) << name << "\n" << listed.out;
  }
  EXPECT_NE(listed.out.find("\n5 files and 0 directories"), std::string::npos) << listed.out;

  const RunResult copied = run("fcopy", {"--", "--help", "-copy"});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(dir.read("-copy"), "content of --help");

  const RunResult deleted = run("fdel", {"-c", "--", "-foo.txt", "@list"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_FALSE(dir.exists("-foo.txt"));
  EXPECT_FALSE(dir.exists("@list"));
  for (const char* kept : {"a", "b", "+r", "--help", "!x", "-copy"}) {
    EXPECT_TRUE(dir.exists(kept)) << kept;
  }
}

// "--dry-run" is a long option everywhere outside the brackets and before "--"; inside the
// brackets of a command it is a word.
TEST_F(EndOfOptionsTest, DryRunIsALongOption) {
  dir.write("a.txt", "a");
  const RunResult listed = run("flist", {"-j", "--dry-run", "a.txt"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("a.txt"), std::string::npos) << listed.out;

  const RunResult word = run("fexec", {"-c", "-t", "[printf", "<%s>", "--dry-run]", "a.txt"});
  EXPECT_EQ(word.status, 0) << word.err;
  EXPECT_EQ(word.out, "<--dry-run>");
}

}  // namespace
}  // namespace e2e
