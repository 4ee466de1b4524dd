// Every example of the README and of the manual pages, taken from those texts as they are:
// each runs through the shell on a small tree made for it and must do what its text says
// (the files it makes, changes or leaves, and what it writes), not only end with status 0.
// An example without a check here, or a check whose example has gone, fails the test, so the
// documents and the programs cannot drift apart.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/run_tool.h"

namespace {

using test_support::ScratchDir;

struct Example {
  std::string where;    // the document, for messages
  std::string command;  // the shell command as a user types it
};

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The README's examples: its indented lines that run a program from build/bin/, without that
// folder (the test puts the programs on PATH) and without the comment after them.
std::vector<Example> readme_examples() {
  std::vector<Example> examples;
  const std::string prefix = "    build/bin/";
  for (std::string line : lines_of(read_text(FSUITE_SOURCE_DIR "/README.md"))) {
    if (line.rfind(prefix, 0) != 0) continue;
    line = line.substr(prefix.size());
    const size_t comment = line.find(" # ");
    if (comment != std::string::npos) line = line.substr(0, comment);
    line.erase(line.find_last_not_of(' ') + 1);
    examples.push_back({"README.md", line});
  }
  return examples;
}

// The examples of a manual page: the indented lines of its EXAMPLES section, scdoc's escapes
// ("\*", "\_") undone.
std::vector<Example> page_examples(const std::string& page) {
  std::vector<Example> examples;
  bool in_examples = false;
  for (const std::string& line : lines_of(read_text(FSUITE_SOURCE_DIR "/man/" + page + ".scd"))) {
    if (line.rfind("# ", 0) == 0) in_examples = line == "# EXAMPLES";
    if (!in_examples || line.empty() || line[0] != '\t') continue;
    std::string command;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      command.push_back(line[i]);
    }
    examples.push_back({page, command});
  }
  return examples;
}

std::vector<Example> all_examples() {
  std::vector<Example> examples = readme_examples();
  for (const char* page : {"fmove.1", "fcopy.1", "fcomp.1", "fdel.1", "flist.1", "ffind.1",
                           "fexec.1", "fsuite.7"}) {
    const std::vector<Example> more = page_examples(page);
    examples.insert(examples.end(), more.begin(), more.end());
  }
  return examples;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using Setup = std::function<void(const ScratchDir&)>;
using Verify = std::function<void(const ScratchDir&, const e2e::RunResult&)>;

struct Check {
  std::string command;      // exactly as the documents give it
  std::string outside;      // a program from outside the suite and the base system it needs
  Setup setup;              // the tree the example works on
  std::string input;        // the keys typed
  Verify verify;            // what the example's text says it does
};

// Old and new modification times for the age tests.
constexpr int64_t kOld = 946684800;   // 1 January 2000
constexpr int64_t kNew = 1262304000;  // 1 January 2010

const std::vector<Check>& checks() {
  static const std::vector<Check> table = {
      // Listing sources below src/ with time and size.
      {"flist +r 'src/*.{cpp,h}'", "",
       [](const ScratchDir& d) {
         d.write("src/main.cpp", "12345", kOld);
         d.write("src/lib/util.h", "123", kOld);
         d.write("src/notes.txt", "x");
       },
       "",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0);
         EXPECT_TRUE(has(r.out, "Sa,  1.01.2000,  0:00:00              5 src/main.cpp")) << r.out;
         EXPECT_TRUE(has(r.out, "Sa,  1.01.2000,  0:00:00              3 src/lib/util.h")) << r.out;
         EXPECT_FALSE(has(r.out, "notes.txt")) << r.out;
         EXPECT_TRUE(has(r.out, "2 files and 1 directory with 8 bytes listed")) << r.out;
       }},
      // Copying a tree's text files into backup/, keeping times and modes.
      {"fcopy +r 'data/*.txt' 'backup/'", "",
       [](const ScratchDir& d) {
         d.write("data/a.txt", "alpha", kOld);
         chmod((d / "data/a.txt").c_str(), 0640);
         d.write("data/sub/b.txt", "beta", kOld);
         d.write("data/c.bin", "gamma");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(d.read("backup/a.txt"), "alpha");
         EXPECT_EQ(d.read("backup/sub/b.txt"), "beta");
         EXPECT_EQ(d.mtime("backup/sub/b.txt"), kOld);
         EXPECT_EQ(d.mode("backup/a.txt"), 0640u);
         EXPECT_FALSE(d.exists("backup/c.bin"));
         EXPECT_TRUE(d.exists("data/a.txt"));
       }},
      {"fcopy +r 'data/*.txt' backup/", "", nullptr, "", nullptr},  // as the one above
      // Copying each .txt beside itself as .bak, replacing older copies only.
      {"fcopy 'notes/*.txt' 'notes/*.bak'", "",
       [](const ScratchDir& d) {
         d.write("notes/a.txt", "new a", kNew);
         d.write("notes/a.bak", "old a", kOld);
         d.write("notes/b.txt", "b", kOld);
         d.write("notes/b.bak", "newer b", kNew);
         d.write("notes/c.txt", "c");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(d.read("notes/a.bak"), "new a");
         EXPECT_EQ(d.read("notes/b.bak"), "newer b");
         EXPECT_EQ(d.read("notes/c.bak"), "c");
       }},
      // Copying every file into stick/, asking for each, newer copies replaced too.
      {"fcopy +c -a '*' stick/", "",
       [](const ScratchDir& d) {
         d.write("a.txt", "a", kOld);
         d.write("b.txt", "b", kOld);
         d.write("stick/a.txt", "newer", kNew);
       },
       "yy",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(count_of(r.err, "? (Yes/No/Ed/Sh/Df/Ab) : Y"), 2u) << r.err;
         EXPECT_EQ(d.read("stick/a.txt"), "a");
         EXPECT_EQ(d.read("stick/b.txt"), "b");
       }},
      // Moving the log files into old/, asking for each.
      {"fmove +c '*.log' 'old/'", "",
       [](const ScratchDir& d) {
         d.write("a.log", "a");
         d.write("b.log", "b");
         d.write("c.txt", "c");
       },
       "yy",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(count_of(r.err, "move to old/"), 2u) << r.err;
         EXPECT_EQ(d.read("old/a.log"), "a");
         EXPECT_EQ(d.read("old/b.log"), "b");
         EXPECT_FALSE(d.exists("a.log"));
         EXPECT_TRUE(d.exists("c.txt"));
       }},
      {"fmove '*.log' old/", "", nullptr, "yy", nullptr},  // as the one above (fmove asks by default)
      // Renaming every .TXT of a tree to .txt.
      {"fmove -c +r '*.TXT' '*.txt'", "",
       [](const ScratchDir& d) {
         d.write("A.TXT", "a");
         d.write("sub/B.TXT", "b");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(d.read("A.txt"), "a");
         EXPECT_EQ(d.read("sub/B.txt"), "b");
         EXPECT_FALSE(d.exists("A.TXT"));
         EXPECT_FALSE(d.exists("sub/B.TXT"));
       }},
      // Dry runs: every line the real run would write, ending in " (dry run)", and nothing done.
      {"fmove --dry-run -c +r '*.TXT' '*.txt'", "",
       [](const ScratchDir& d) {
         d.write("A.TXT", "a");
         d.write("sub/B.TXT", "b");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has(r.err, "A.TXT            ==> A.txt            (dry run)\n")) << r.err;
         EXPECT_TRUE(has(r.err, "sub/B.TXT        ==> sub/B.txt        (dry run)\n")) << r.err;
         EXPECT_TRUE(has(r.out, "2 files and 1 directory with 2 bytes would be moved")) << r.out;
         EXPECT_EQ(d.read("A.TXT"), "a");
         EXPECT_EQ(d.read("sub/B.TXT"), "b");
         EXPECT_FALSE(d.exists("A.txt"));
       }},
      {"fcopy --dry-run +r 'data/*.txt' 'backup/'", "",
       [](const ScratchDir& d) {
         d.write("data/a.txt", "alpha");
         d.write("data/sub/b.txt", "beta");
         d.write("data/c.bin", "gamma");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(count_of(r.err, " (dry run)\n"), 2u) << r.err;
         EXPECT_TRUE(has(r.err, "data/sub/b.txt   --> backup/sub/b.txt (+4 bytes) (dry run)\n"))
             << r.err;
         EXPECT_TRUE(has(r.out, "2 files and 1 directory with 9 bytes (+9 bytes) would be copied"))
             << r.out;
         EXPECT_FALSE(d.exists("backup"));
       }},
      {"fdel --dry-run +r '*.bak'", "",
       [](const ScratchDir& d) {
         d.write("a.bak", "a");
         d.write("sub/b.bak", "b");
         d.write("keep.txt", "k");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_FALSE(has(r.err + r.out, "delete ?")) << r.err;
         EXPECT_EQ(count_of(r.out, "==X  (dry run)\n"), 2u) << r.out;
         EXPECT_TRUE(has(r.out, "2 files and 1 directory with 2 bytes would be deleted")) << r.out;
         EXPECT_TRUE(d.exists("a.bak"));
         EXPECT_TRUE(d.exists("sub/b.bak"));
       }},
      {"fexec --dry-run -c '[sh' '-c' 'gzip -9 \"$1\"' 'sh' '~]' '*.log'", "",
       [](const ScratchDir& d) {
         d.write("a.log", "a");
         d.write("b.log", "b");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(count_of(r.out, ".log (dry run)\n"), 2u) << r.out;
         EXPECT_TRUE(d.exists("a.log"));
         EXPECT_FALSE(d.exists("a.log.gz"));
       }},
      // Moving every file below photos/ into archive/photos/; the directories stay.
      {"fmove -c +r 'photos/' 'archive/photos/'", "",
       [](const ScratchDir& d) {
         d.write("photos/a.jpg", "a");
         d.write("photos/2025/b.jpg", "b");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(d.read("archive/photos/a.jpg"), "a");
         EXPECT_EQ(d.read("archive/photos/2025/b.jpg"), "b");
         EXPECT_FALSE(d.exists("photos/a.jpg"));
         EXPECT_FALSE(d.exists("photos/2025/b.jpg"));
         EXPECT_TRUE(d.exists("photos/2025"));
       }},
      // Comparing a tree with its copy, pair by pair.
      {"fcomp +r 'data/' 'backup/'", "",
       [](const ScratchDir& d) {
         d.write("data/a.txt", "same");
         d.write("data/sub/b.txt", "one");
         d.write("backup/a.txt", "same");
         d.write("backup/sub/b.txt", "two");
       },
       "",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has(r.err, "data/a.txt")) << r.err;
         EXPECT_TRUE(has(r.err, "backup/sub/b.txt")) << r.err;
         EXPECT_EQ(count_of(r.err, "ERROR: finding different content"), 1u) << r.err;
         EXPECT_TRUE(has(r.out, "1 file and 1 directory with 4 bytes successfully compared"))
             << r.out;
       }},
      {"fcomp +r 'src/*' 'backup/src/'", "",
       [](const ScratchDir& d) {
         d.write("src/a.c", "same");
         d.write("src/lib/b.c", "one");
         d.write("backup/src/a.c", "same");
         d.write("backup/src/lib/b.c", "two");
       },
       "",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(count_of(r.err, "ERROR: finding different content"), 1u) << r.err;
         EXPECT_TRUE(has(r.err, "backup/src/lib/b.c")) << r.err;
         EXPECT_TRUE(has(r.out, "1 file and 1 directory with 4 bytes successfully compared"))
             << r.out;
       }},
      // Comparing each .txt with its .bak, asking; D shows the differences first.
      {"fcomp +c '*.txt' '*.bak'", "",
       [](const ScratchDir& d) {
         d.write("a.txt", "one\n");
         d.write("a.bak", "two\n");
       },
       "dy",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has(r.out, "< one\n---\n> two\n")) << r.out;
         EXPECT_TRUE(has(r.err, "ERROR: finding different content")) << r.err;
       }},
      // Deleting backups below here, asking for each.
      {"fdel +r '*.bak'", "",
       [](const ScratchDir& d) {
         d.write("a.bak", "a");
         d.write("sub/b.bak", "b");
         d.write("keep.txt", "k");
       },
       "yy",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(count_of(r.err, "delete ? (Yes/No/Ed/Sh/Ab) : Y"), 2u) << r.err;
         EXPECT_FALSE(d.exists("a.bak"));
         EXPECT_FALSE(d.exists("sub/b.bak"));
         EXPECT_TRUE(d.exists("keep.txt"));
       }},
      // Deleting the object files that are not newer than their sources, without asking.
      {"fdel -c +e +~a 'obj/*.o' 'src/*.c'", "",
       [](const ScratchDir& d) {
         d.write("obj/old.o", "o", kOld);
         d.write("src/old.c", "c", kNew);
         d.write("obj/new.o", "o", kNew);
         d.write("src/new.c", "c", kOld);
         d.write("obj/alone.o", "o", kOld);
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_FALSE(d.exists("obj/old.o"));
         EXPECT_TRUE(d.exists("obj/new.o"));
         EXPECT_TRUE(d.exists("obj/alone.o"));  // no source: EXIST keeps it
         EXPECT_TRUE(d.exists("src/old.c"));
       }},
      // Deleting every file below a folder, leaving its directories.
      {"fdel -c +r 'tmp/'", "",
       [](const ScratchDir& d) {
         d.write("tmp/a", "a");
         d.write("tmp/sub/deep/b", "b");
         d.write("keep", "k");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_FALSE(d.exists("tmp/a"));
         EXPECT_FALSE(d.exists("tmp/sub/deep/b"));
         EXPECT_TRUE(d.exists("tmp/sub/deep"));
         EXPECT_TRUE(d.exists("keep"));
       }},
      // Deleting a folder and everything below it in two passes.
      {"fdel -c +r +sID 'tmp/' 'tmp/'", "",
       [](const ScratchDir& d) {
         d.write("tmp/a", "a");
         d.write("tmp/sub/deep/b", "b");
         d.mkdir("tmp/empty");
         d.write("keep", "k");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_FALSE(d.exists("tmp"));
         EXPECT_TRUE(d.exists("keep"));
       }},
      {"fdel -c +r +sID 'build/' 'build/'", "",
       [](const ScratchDir& d) {
         d.write("build/x.o", "a");
         d.write("build/lib/deep/y.o", "b");
         d.write("src/z.c", "k");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_FALSE(d.exists("build"));
         EXPECT_TRUE(d.exists("src/z.c"));
       }},
      // A name that begins with "-", after "--".
      {"fdel -c -- '-notes.txt'", "",
       [](const ScratchDir& d) {
         d.write("-notes.txt", "n");
         d.write("notes.txt", "n");
         d.write("other", "o");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_FALSE(d.exists("-notes.txt"));
         EXPECT_TRUE(d.exists("notes.txt"));
         EXPECT_TRUE(d.exists("other"));
       }},
      {"fdel -c -- '-x.txt'", "",
       [](const ScratchDir& d) {
         d.write("-x.txt", "x");
         d.write("x.txt", "x");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_FALSE(d.exists("-x.txt"));
         EXPECT_TRUE(d.exists("x.txt"));
       }},
      // Finding two words in the sources of a tree, one line per file and word.
      {"ffind +r '[TODO' 'FIXME]' 'src/'", "",
       [](const ScratchDir& d) {
         d.write("src/a.c", "x\nTODO one\nFIXME\nTODO two\n");
         d.write("src/sub/b.h", "FIXME\n");
       },
       "",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has(r.out, "src/a.c(TODO), 2, 4\nsrc/a.c(FIXME), 3\n")) << r.out;
         EXPECT_TRUE(has(r.out, "src/sub/b.h(FIXME), 1\n")) << r.out;
       }},
      {"ffind '[TODO' 'FIXME]' +r 'src/*.{cpp,h}'", "",
       [](const ScratchDir& d) {
         d.write("src/a.cpp", "TODO\nFIXME\n");
         d.write("src/sub/b.h", "x\nFIXME\n");
         d.write("src/c.txt", "TODO\nFIXME\n");
       },
       "",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has(r.out, "src/a.cpp(TODO), 1\nsrc/a.cpp(FIXME), 2\n")) << r.out;
         EXPECT_TRUE(has(r.out, "src/sub/b.h(FIXME), 2\n")) << r.out;
         EXPECT_FALSE(has(r.out, "c.txt")) << r.out;
       }},
      // A phrase with a blank; JABBER heads each file with its time and size and reports the
      // file that lacks the phrase.
      {"ffind +j '[out of memory]' '*.log'", "",
       [](const ScratchDir& d) {
         d.write("x.log", "a\nout of memory\nb out of memory\n", kOld);
         d.write("y.log", "nothing\n", kOld);
       },
       "",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has(r.out, "Sa,  1.01.2000,  0:00:00             32 x.log")) << r.out;
         // A head without a hit ends its own line.
         EXPECT_TRUE(has(r.out, "Sa,  1.01.2000,  0:00:00              8 y.log\n")) << r.out;
         EXPECT_TRUE(has(r.out, "x.log(out of memory), 2, 3\n")) << r.out;
         EXPECT_FALSE(has(r.out, "y.log(")) << r.out;
         EXPECT_EQ(count_of(r.err, "ERROR: finding text string failed"), 1u) << r.err;
       }},
      // Running a program for each file, without a shell.
      {"fexec +r -c '[gzip' '-k' '~]' 'logs/*.log'", "",
       [](const ScratchDir& d) {
         d.write("logs/a.log", "a");
         d.write("logs/old/b.log", "b");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(d.exists("logs/a.log.gz"));
         EXPECT_TRUE(d.exists("logs/old/b.log.gz"));
         EXPECT_EQ(d.read("logs/a.log"), "a");  // -k keeps the file
       }},
      // Counting the lines of each text file, asking for each.
      {"fexec '[wc' '-l' '~]' '*.txt'", "",
       [](const ScratchDir& d) {
         d.write("a.txt", "1\n2\n");
         d.write("b.txt", "1\n2\n3\n");
       },
       "yy",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(count_of(r.out, "execute 'wc' ? (Yes/No/Ed/Sh) : "), 2u) << r.out;
         EXPECT_TRUE(has(r.out, "2 a.txt\n")) << r.out;
         EXPECT_TRUE(has(r.out, "3 b.txt\n")) << r.out;
       }},
      {"fexec -c '[convert' '~' '~]' +r '*.png'", "convert", nullptr, "", nullptr},
      // A shell line for each file, the path passed as an argument.
      {"fexec -c '[sh' '-c' 'gzip -9 \"$1\"' 'sh' '~]' '*.log'", "",
       [](const ScratchDir& d) {
         d.write("a.log", "a");
         d.write("two words.log", "b");
       },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(d.exists("a.log.gz"));
         EXPECT_TRUE(d.exists("two words.log.gz"));
         EXPECT_FALSE(d.exists("a.log"));
       }},
      // The hidden files as bare names.
      {"flist -t -j +sH '*'", "",
       [](const ScratchDir& d) {
         d.write(".hidden", "h");
         d.write("shown", "s");
       },
       "",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(r.out, ".hidden\n");
       }},
      // The .o files not newer than their .c file, and those without one.
      {"flist +~a '*.o' '*.c'", "",
       [](const ScratchDir& d) {
         d.write("old.o", "o", kOld);
         d.write("old.c", "c", kNew);
         d.write("new.o", "o", kNew);
         d.write("new.c", "c", kOld);
         d.write("alone.o", "o", kOld);
       },
       "",
       [](const ScratchDir&, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has(r.out, " old.o ")) << r.out;
         EXPECT_TRUE(has(r.out, " alone.o ")) << r.out;
         EXPECT_FALSE(has(r.out, "new.o")) << r.out;
         EXPECT_TRUE(has(r.out, "2 files and 0 directories")) << r.out;
       }},
      {"PRINT_CMD=lp flist +p '*.txt'", "lp", nullptr, "", nullptr},
      // The interactive help, left at the end of input.
      {"flist '/?'", "",
       [](const ScratchDir& d) { d.write("a.txt", "a"); },
       "",
       [](const ScratchDir& d, const e2e::RunResult& r) {
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_TRUE(has(r.err, "For more information about a specific option")) << r.err;
         EXPECT_EQ(r.out, "");
         EXPECT_TRUE(d.exists("a.txt"));
       }},
  };
  return table;
}

// A check that only names its command runs the setup and verification of the one with the
// same program and the same fixture above it ("fcopy ... backup/" as "... 'backup/'").
const Check* full_check(const Check& check) {
  if (check.setup) return &check;
  const std::vector<Check>& table = checks();
  for (size_t i = 0; i < table.size(); ++i) {
    if (&table[i] == &check && i > 0 && table[i - 1].setup) return &table[i - 1];
  }
  return nullptr;
}

e2e::RunResult run_example(const ScratchDir& dir, const std::string& command,
                           const std::string& input) {
  e2e::RunOptions options;
  options.args = {"-c", command};
  options.input = input;
  options.cwd = dir.path();
  options.env = {{"PATH", std::string(FSUITE_BIN_DIR) + ":/usr/bin:/bin"}, {"HOME", dir.path()}};
  return e2e::run_tool("/bin/sh", options);
}

TEST(ExamplesTest, EveryExampleOfTheDocumentsHasACheck) {
  const std::vector<Example> examples = all_examples();
  EXPECT_GE(examples.size(), 20u);  // the extraction found the examples at all
  std::set<std::string> documented;
  for (const Example& example : examples) {
    documented.insert(example.command);
    const bool checked = std::any_of(checks().begin(), checks().end(), [&](const Check& c) {
      return c.command == example.command;
    });
    EXPECT_TRUE(checked) << example.where << ": no check for the example: " << example.command;
  }
  for (const Check& check : checks()) {
    EXPECT_EQ(documented.count(check.command), 1u)
        << "a check for an example no document shows: " << check.command;
  }
}

TEST(ExamplesTest, EveryExampleDoesWhatItsTextSays) {
  for (const Example& example : all_examples()) {
    const auto found = std::find_if(checks().begin(), checks().end(), [&](const Check& c) {
      return c.command == example.command;
    });
    if (found == checks().end() || !found->outside.empty()) continue;
    const Check* full = full_check(*found);
    ASSERT_NE(full, nullptr) << example.command;
    SCOPED_TRACE(example.where + ": " + example.command);
    ScratchDir dir;
    full->setup(dir);
    const e2e::RunResult r = run_example(dir, example.command, found->input);
    full->verify(dir, r);
  }
}

}  // namespace
