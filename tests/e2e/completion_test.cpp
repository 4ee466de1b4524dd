// Bash completion of the seven programs under bash with bash-completion loaded: the script is
// found by bash-completion's lazy loading under each program's name and offers the program's
// own option letters with their meanings, the attribute letters after S, the syntax of a
// parameter, the long options, include files after "@", and file names, which the shell
// inserts quoted.

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/pty.h"
#include "e2e/run_tool.h"

namespace {

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

// The environment of a shell that finds the programs just built, and their completion in the
// build tree (bash-completion looks for "completions/PROGRAM" below this directory first).
std::map<std::string, std::string> shell_environment(const std::string& home) {
  return {{"PATH", std::string(FSUITE_BIN_DIR) + ":/usr/bin:/bin"},
          {"BASH_COMPLETION_USER_DIR", FSUITE_COMPLETION_DIR},
          {"XDG_DATA_DIRS", home + "/none"},
          {"HOME", home},
          {"TERM", "dumb"}};
}

class CompletionTest : public e2e::ToolTest {
 protected:
  void SetUp() override {
    if (access(kBashCompletion, R_OK) != 0) GTEST_SKIP() << "bash-completion is not installed";
  }

  // The candidates bash-completion's lazy loading gives for the last word of `line` (a word
  // list; an empty last word completes after a blank), one per line, sorted.
  std::vector<std::string> complete(const std::vector<std::string>& words) {
    std::string script = std::string("source ") + kBashCompletion + "\n" +
                         "__load_completion " + words[0] + " || exit 3\n"
                         "spec=$(complete -p " + words[0] + ") || exit 4\n"
                         "COMP_WORDS=(\"$@\")\n"
                         "COMP_CWORD=$(($# - 1))\n"
                         "COMP_LINE=\"$*\"\n"
                         "COMP_POINT=${#COMP_LINE}\n"
                         "COMP_TYPE=63\n"
                         "function=${spec#*-F }\n"
                         "function=${function%% *}\n"
                         "\"$function\" \"$1\" \"${@: -1}\" \"${@: -2:1}\"\n"
                         "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::vector<std::string> args = {"-c", script, "bash"};
    args.insert(args.end(), words.begin(), words.end());
    e2e::RunOptions options;
    options.args = args;
    options.env = shell_environment(dir.path());
    options.cwd = dir.path();
    const e2e::RunResult r = e2e::run_tool("/bin/bash", options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> replies;
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1) {
      if (end > start) replies.push_back(r.out.substr(start, end - start));
    }
    std::sort(replies.begin(), replies.end());
    return replies;
  }
};

using Replies = std::vector<std::string>;

TEST_F(CompletionTest, OptionArgumentsOfferTheProgramsOwnLettersAndMeanings) {
  // The attribute letters after S, each with its meaning, as the program's help lists them.
  const Replies attributes = complete({"fdel", "+s"});
  EXPECT_EQ(attributes.size(), 11u);
  EXPECT_EQ(std::count(attributes.begin(), attributes.end(), "+sH  -- hidden: the name begins with \".\""), 1);
  // A letter already given is not offered again; one left is inserted bare.
  const Replies after_three = complete({"fdel", "+sIHA"});
  EXPECT_EQ(after_three.size(), 8u);
  EXPECT_EQ(std::count(after_three.begin(), after_three.end(),
                       "+sIHAD  -- a directory: with D a walk selects directories too"),
            1);
  EXPECT_EQ(complete({"fdel", "+sIHADMNRTVW"}), (Replies{"+sIHADMNRTVWY"}));

  // The long options.
  EXPECT_EQ(complete({"fcopy", "--d"}), (Replies{"--dry-run"}));
  EXPECT_EQ(complete({"fmove", "--"}), (Replies{"--", "--dry-run", "--help", "--version"}));

  // Each program offers the letters its help lists: P in flist, not in fdel.
  const Replies flist = complete({"flist", "!"});
  EXPECT_EQ(std::count_if(flist.begin(), flist.end(), [](const std::string& s) { return s.rfind("!p  -- PRINTS: ", 0) == 0; }), 1);
  const Replies fdel = complete({"fdel", "+"});
  EXPECT_EQ(fdel.size(), 16u);  // "+~" and the fifteen letters a..z fdel lists
  EXPECT_EQ(std::count(fdel.begin(), fdel.end(), "+~  -- switches the letters after it on in their inverse sense"), 1);
  EXPECT_EQ(std::count(fdel.begin(), fdel.end(), "+r  -- RECURSIVE: descend into subdirectories"), 1);
  EXPECT_EQ(std::count_if(fdel.begin(), fdel.end(), [](const std::string& s) { return s.rfind("+p", 0) == 0; }), 0);
  // Letters go on after a letter; the one given is not repeated.
  const Replies more = complete({"ffind", "+~r"});
  EXPECT_EQ(more.size(), 13u);
  EXPECT_EQ(std::count(more.begin(), more.end(), "+~rj  -- JABBER: show each file's time and date; closing statistics"), 1);

  // A date shows its syntax and meaning as a hint; the two lines begin differently, so the
  // shell keeps what was typed.
  EXPECT_EQ(complete({"fdel", "+~d12."}),
            (Replies{"-- DAY: only files written on the given day (inverse: on any other day)",
                     "[dd.mm.[[yy]yy][,hh:mm[:ss]]"}));
  EXPECT_EQ(complete({"flist", "-r+o"}).size(), 2u);
}

// The manual's entries of a section of fsuite(7): a line that names a letter ("*d*[_date_]",
// or "A" in ATTRIBUTES) and the indented lines after it, joined, without the markup.
std::map<char, std::string> manual_entries(const std::string& section) {
  std::ifstream page(std::string(FSUITE_SOURCE_DIR) + "/man/fsuite.7.scd");
  std::map<char, std::string> entries;
  std::string line;
  bool inside = false;
  char letter = 0;
  while (std::getline(page, line)) {
    if (line.rfind("# ", 0) == 0) {
      inside = line == "# " + section;
      letter = 0;
      continue;
    }
    if (!inside) continue;
    if (!line.empty() && line[0] == '\t' && letter != 0) {
      std::string text;
      for (char ch : line.substr(1)) {
        if (ch != '*') text.push_back(ch);
      }
      std::string& entry = entries[letter];
      entry += (entry.empty() ? "" : " ") + text;
      continue;
    }
    letter = 0;
    if (line.size() >= 3 && line[0] == '*' && line[2] == '*' && line[1] >= 'a' && line[1] <= 'z') {
      letter = line[1];
    }
    if (line.size() == 1 && line[0] >= 'A' && line[0] <= 'Z') letter = line[0];
  }
  return entries;
}

TEST_F(CompletionTest, MeaningsAreTheManuals) {
  const std::map<char, std::string> options = manual_entries("OPTIONS");
  const std::map<char, std::string> attributes = manual_entries("ATTRIBUTES");
  ASSERT_EQ(options.size(), 16u);
  ASSERT_GE(attributes.size(), 9u);
  struct Case {
    std::vector<std::string> words;
    size_t prefix;  // the letter's place in each reply
    const std::map<char, std::string>& manual;
  };
  const Case cases[] = {{{"flist", "!"}, 1, options},
                        {{"fexec", "-t"}, 2, options},
                        {{"fdel", "+s"}, 2, attributes}};
  for (const Case& c : cases) {
    size_t checked = 0;
    for (const std::string& reply : complete(c.words)) {
      const size_t dashes = reply.find("  -- ");
      ASSERT_NE(dashes, std::string::npos) << reply;
      const auto entry = c.manual.find(reply[c.prefix]);
      if (entry == c.manual.end()) continue;  // a letter the manual names in a group
      EXPECT_EQ(reply.substr(dashes + 5), entry->second) << reply;
      ++checked;
    }
    EXPECT_GE(checked, 9u) << c.words[0];
  }
}

TEST_F(CompletionTest, IncludeFilesAndFileNames) {
  dir.write("my list.lst", "a\n");
  dir.write("sub/x.txt", "x");
  dir.write("-x.txt", "x");
  EXPECT_EQ(complete({"flist", "@"}), (Replies{"@-x.txt", "@my\\ list.lst", "@sub/"}));
  EXPECT_EQ(complete({"flist", "my"}), (Replies{"my list.lst"}));
  // After "--" a word that starts with "-" is a name.
  EXPECT_EQ(complete({"fdel", "--", "-"}), (Replies{"-x.txt"}));
  // Inside the bracketed words of fexec and ffind, too.
  EXPECT_EQ(complete({"fexec", "[rm", "-"}), (Replies{"-x.txt"}));
}

// In an interactive bash on a terminal, a file name with a blank is inserted quoted, so that
// the program receives it as one word.
TEST_F(CompletionTest, AFileNameWithABlankIsInsertedQuoted) {
  dir.write("my file.txt", "x");
  dir.write("other.txt", "y");
  e2e::PtyProgram bash("/bin/bash", {"--norc", "--noprofile", "-i"}, dir.path(),
                       shell_environment(dir.path()));
  bash.type(std::string("source ") + kBashCompletion + "; PS1='rea''dy> '\n");
  ASSERT_TRUE(bash.wait_for("ready> ")) << bash.output();
  bash.type("flist my\t");
  ASSERT_TRUE(bash.wait_for("flist my\\ file.txt ")) << bash.output();
  // The finished line runs flist on that one name.
  bash.type("-t -j\n");
  EXPECT_TRUE(bash.wait_for("my file.txt\r\n")) << bash.output();
  ASSERT_TRUE(bash.wait_for("ready> ")) << bash.output();
  bash.type("exit\n");
  EXPECT_EQ(bash.wait_exit(), 0);
  EXPECT_EQ(bash.output().find("other.txt"), std::string::npos) << bash.output();
}

}  // namespace
