// ffind end to end: hit lines, the bracketed word list, the question, error reports, the
// closing statistics and the exit status, run against small files in a scratch directory;
// and its line numbers against grep's on a file of a few MB.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/listing.h"
#include "e2e/run_tool.h"

namespace {

using e2e::size_column;

// Monday 13 March 2000, 14:05:09 UTC, and the time field ffind shows for it with JABBER.
constexpr int64_t monday = 952956309;
const std::string monday_field = "Mo, 13.03.2000, 14:05:09 ";

const std::string not_found_report = "\nERROR: finding text string failed\n";

class FfindTest : public e2e::ToolTest {
 protected:
  // The closing lines for one counted file of `size` bytes on the scratch directory's drive.
  std::string one_file_statistics(uint64_t size) {
    struct statvfs figures;
    if (statvfs(dir.path().c_str(), &figures) != 0) ADD_FAILURE() << "statvfs";
    const uint64_t unit = figures.f_frsize;
    const uint64_t used = 10000 * size / (((size - 1) / unit + 1) * unit);
    char text[256];
    std::snprintf(text, sizeof text,
                  "1 file and 0 directories with %lu bytes successfully scanned\n"
                  "disk usage: %2lu,%02lu%%, cluster size: %s bytes\n",
                  static_cast<unsigned long>(size), static_cast<unsigned long>(used / 100),
                  static_cast<unsigned long>(used % 100), grouped(unit).c_str());
    return text;
  }

  static std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
      digits.insert(static_cast<size_t>(at), ".");
    }
    return digits;
  }
};

// notes.txt holds foo on lines 3 and 17.
std::string notes() {
  std::string text;
  for (int line = 1; line <= 20; ++line) text += (line == 3 || line == 17) ? "a foo\n" : "-\n";
  return text;
}

TEST_F(FfindTest, ReportsEveryLineOfAWordAndCountsAFileByItsLastWord) {
  dir.write("notes.txt", notes(), monday);
  const uint64_t size = notes().size();

  // bar, the last word, is absent: the hit line of foo, and the file is not counted.
  e2e::RunResult r = run("ffind", {"[foo", "bar]", "notes.txt"});
  EXPECT_EQ(r.out, "notes.txt(foo), 3, 17\nNo files like 'notes.txt' successfully scanned\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // JABBER lists the file on a line of its own before its hits and reports the string not
  // found.
  r = run("ffind", {"+j", "[foo", "bar]", "notes.txt"});
  EXPECT_EQ(r.out, monday_field + size_column(std::to_string(size)) + "notes.txt\n" +
                       "notes.txt(foo), 3, 17\n" +
                       "No files like 'notes.txt' successfully scanned\n");
  EXPECT_EQ(r.err, not_found_report);
  EXPECT_EQ(r.status, 0);

  // With foo last the file counts.
  r = run("ffind", {"[bar", "foo]", "notes.txt"});
  EXPECT_EQ(r.out, "notes.txt(foo), 3, 17\n" + one_file_statistics(size));
  EXPECT_EQ(r.status, 0);
}

TEST_F(FfindTest, HitLinesOfOneFile) {
  const struct {
    std::string content;
    std::vector<std::string> words;  // the arguments before the file's name
    std::string out;
  } cases[] = {
      {"aaa\n", {"[aa]"}, "f(aa), 1, 1\n"},                     // overlapping hits
      {"x\nthe end", {"[end]"}, "f(end), 2\n"},                 // at the very end
      {"abc\nx", {"[xy]"}, ""},                                 // first byte last in the file
      {std::string("\0\xff\nneedle\0\n\0needle", 18), {"[needle]"}, "f(needle), 2, 3\n"},
      {"a b\nab\n a b", {"[a b]"}, "f(a b), 1, 3\n"},           // a blank inside one argument
      {"abc\r\ndef\n", {"[abc", "def]"}, "f(abc), 1\nf(def), 2\n"},
      {"abc\r\ndef\n", {"[", "def", "abc]"}, "f(def), 2\nf(abc), 1\n"},  // a lone "[" opens
      {"abc\r\ndef\n", {"[abc", "[def]"}, "f(abc), 1\nf(def), 2\n"},  // a second "[" is dropped
      {"+t -j *.c\n", {"[+t", "*.c]"}, "f(+t), 1\nf(*.c), 1\n"},  // words are never options
  };
  for (const auto& c : cases) {
    dir.write("f", c.content);
    std::vector<std::string> args = {"-t"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    args.push_back("f");
    const e2e::RunResult r = run("ffind", args);
    EXPECT_EQ(r.out, c.out) << c.words.front();
    EXPECT_EQ(r.err, "") << c.words.front();
    EXPECT_EQ(r.status, 0) << c.words.front();
  }
}

TEST_F(FfindTest, ABracketAtTheEndOfAnOrdinaryArgumentIsDropped) {
  dir.write("f", "abc");
  const e2e::RunResult r = run("ffind", {"-t", "[abc]", "f]"});
  EXPECT_EQ(r.out, "f(abc), 1\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FfindTest, AHitAcrossTheBoundaryOfTwoReadBlocksIsFound) {
  // The file is read in blocks of 256 KiB: the word's first half ends the first block.
  constexpr size_t block = 262144;
  std::string content(block + 100, 'x');
  for (size_t at = 1000; at < content.size(); at += 1000) content[at] = '\n';
  content.replace(block - 3, 6, "needle");
  content.replace(content.size() - 6, 6, "needle");
  dir.write("f", content);
  const e2e::RunResult r = run("ffind", {"-t", "[needle]", "f"});
  EXPECT_EQ(r.out, "f(needle), 263, 263\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FfindTest, QuestionScansOnYesAndSkipsOnNoOrEndOfInput) {
  dir.write("f", "foo\n");
  const struct {
    std::string keys;
    std::string out;
    std::string err;
  } cases[] = {
      // The answer ends the question's line: no hit shares it.
      {"y", "f, scan ? (Y/N) : \nf(foo), 1\n", "Y\n"},
      {"xN", "f, scan ? (Y/N) : \n", "\aN\n"},
      {"", "f, scan ? (Y/N) : \n", "N\n"},
  };
  for (const auto& c : cases) {
    const e2e::RunResult r = run("ffind", {"-t", "+c", "[foo]", "f"}, c.keys);
    EXPECT_EQ(r.out, c.out) << c.keys;
    EXPECT_EQ(r.err, c.err) << c.keys;
    EXPECT_EQ(r.status, 0) << c.keys;
  }
  // With TALK the question follows the size column; a skipped file is not counted.
  const e2e::RunResult r = run("ffind", {"+c", "[foo]", "f"}, "n");
  EXPECT_EQ(r.out, size_column("4") + "f, scan ? (Y/N) : \nNo files like 'f' successfully scanned\n");
}

// With JABBER each file's listing head is a line of its own: its hits follow on lines of
// their own, and a file without a hit leaves the next file's head and the statistics on
// lines of their own too, whether the report of the string not found is seen or not, whether
// the files are scanned in turn (named one by one) or beside the walk (a pattern), and with
// the question of CONFIRM after the head.
TEST_F(FfindTest, AHeadIsALineOfItsOwn) {
  dir.write("y.log", "nothing\n", monday);
  dir.write("x.log", "a\nb\nout of memory\n", monday);
  const std::string y_head = monday_field + size_column("8") + "y.log";
  const std::string x_head = monday_field + size_column("18") + "x.log";
  const std::string hit = "x.log(out of memory), 3\n";
  const struct {
    std::vector<std::string> args;
    std::string keys;
    std::string out;
  } cases[] = {
      {{"+j", "[out of memory]", "y.log", "x.log"}, "",
       y_head + "\n" + x_head + "\n" + hit + one_file_statistics(18)},
      {{"+j", "[out of memory]", "?.log"}, "",
       x_head + "\n" + hit + y_head + "\n" + one_file_statistics(18)},
      {{"+j", "+c", "[out of memory]", "y.log", "x.log"}, "yy",
       y_head + ", scan ? (Y/N) : \n" + x_head + ", scan ? (Y/N) : \n" + hit +
           one_file_statistics(18)},
  };
  for (const auto& c : cases) {
    const e2e::RunResult r = run("ffind", c.args, c.keys);
    // A walk may meet the two files in either order.
    if (c.args[2] == "?.log" && r.out.rfind(y_head, 0) == 0) {
      EXPECT_EQ(r.out, y_head + "\n" + x_head + "\n" + hit + one_file_statistics(18));
    } else {
      EXPECT_EQ(r.out, c.out) << c.args[2];
    }
    EXPECT_EQ(r.err, c.keys.empty() ? not_found_report : "Y\n" + not_found_report + "Y\n") << c.args[2];
    EXPECT_EQ(r.status, 0) << c.args[2];
  }
}

TEST_F(FfindTest, PlaceholdersAndEmptyWordsAreReportedWithoutASearch) {
  dir.write("f", "foo\n", monday);
  dir.write("empty", "", monday);
  const std::string placeholder_report = "\nERROR: opening destin/depend failed\n";
  // JABBER lists the file (here without the size column of TALK), ends its line when no hit
  // follows, and writes the statistics.
  auto jabber_out = [](const std::string& name) {
    return monday_field + name + "\nNo files like '" + name + "' successfully scanned\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"[~x", "foo]", "f"}, "f(foo), 1\n", placeholder_report},
      {{"[foo", "~]", "f"}, "f(foo), 1\n", placeholder_report},
      {{"+j", "[]", "f"}, jabber_out("f"), not_found_report},  // an empty word is not found
      {{"+j", "[", "]", "f"}, jabber_out("f"), not_found_report},
      {{"+j", "[foo", "~]", "empty"}, jabber_out("empty"), not_found_report + placeholder_report},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-t"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const e2e::RunResult r = run("ffind", args);
    EXPECT_EQ(r.out, c.out) << c.args.front();
    EXPECT_EQ(r.err, c.err) << c.args.front();
    EXPECT_EQ(r.status, 0) << c.args.front();  // verdicts, not failures
  }
}

TEST_F(FfindTest, FilesThatCannotBeReadAreReportedAndEndTheRunWith4) {
  dir.write("b.txt", "foo\n");
  ASSERT_EQ(symlink("missing", (dir / "a.txt").c_str()), 0);  // a dangling link
  e2e::RunResult r = run("ffind", {"-t", "[foo]", "*.txt"});
  EXPECT_EQ(r.out, "b.txt(foo), 1\n");
  EXPECT_EQ(r.err, "\nERROR: opening source/target failed\nCAUSE: No such file or directory\n");
  EXPECT_EQ(r.status, e2e::kFailedFileStatus);

  // A FIFO is refused at once rather than waited on.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  r = run("ffind", {"-t", "+s", "[foo]", "fifo"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "\nERROR: opening source/target failed\nCAUSE: Not a regular file\n");
  EXPECT_EQ(r.status, e2e::kFailedFileStatus);
}

// A tree with every kind of name a walk meets: plain, read-only, empty, hidden and hidden
// empty files, a FIFO and a hidden one, links to a file, to a directory and to nothing, a file
// nobody may read, and a subdirectory.
void make_kinds(const e2e::ScratchDir& dir) {
  dir.write("a.txt", "needle\n", monday);
  dir.write("ro.txt", "x\nneedle\n", monday + 86400);
  dir.write("empty", "", monday);
  dir.write(".hid", "needle\n", monday);
  dir.write(".hempty", "", monday);
  dir.write("locked", "needle\n", monday);
  dir.write("sub/b.txt", "needle needle\nneedle", monday);
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir / ".hpipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("a.txt", (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir / "dirlink").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
}

TEST_F(FfindTest, ShowsTheSameWhetherOrNotTheWalkReadsEachStatus) {
  make_kinds(dir);
  // Every file here was written after 1971: a date test they all pass makes the walk read
  // every entry's status before the scan, and must change nothing of what is shown. Each
  // run goes with 1, 2 and 8 workers.
  const std::string every_date = "+y01.01.1971";
  const std::vector<std::vector<std::string>> option_sets = {
      {},           {"-t"},     {"+j"},    {"+b"},    {"+sH"},   {"+sW"},
      {"+sT"},      {"+sR"},    {"+sD"},   {"+sN"},   {"+~sH"},  {"+~sW"},
      {"+d13.03.2000"},         {"+~d13.03.2000"},    {"+sHW", "+~d14.03.2000"},
  };
  for (const std::vector<std::string>& options : option_sets) {
    for (const char* name : {"*", "*.txt", ".*"}) {
      std::vector<std::string> args = {"+r"};
      args.insert(args.end(), options.begin(), options.end());
      std::vector<std::string> read_every = args;
      read_every.push_back(every_date);
      for (std::vector<std::string>* each : {&args, &read_every}) {
        each->insert(each->end(), {"[needle]", name});
      }
      const std::string shown = ::testing::PrintToString(args);
      const e2e::RunResult expected = run("ffind", read_every, "c\nc\nc\nc\n");
      for (const char* workers : {"1", "2", "8"}) {
        const e2e::RunResult r =
            run("ffind", args, "c\nc\nc\nc\n", {{"FSUITE_THREADS", workers}});
        EXPECT_EQ(r.out, expected.out) << shown << " with " << workers << " workers";
        EXPECT_EQ(r.err, expected.err) << shown << " with " << workers << " workers";
        EXPECT_EQ(r.status, expected.status) << shown << " with " << workers << " workers";
      }
    }
  }
  // The plain run finds the files and the link to one, counts each file with hits by its
  // size, refuses the FIFO and the dangling link, and passes over the hidden FIFO and the
  // linked directory. Hit lines come in the order the directory lists its names.
  const e2e::RunResult r = run("ffind", {"+r", "[needle]", "*"});
  for (const char* line : {"a.txt(needle), 1\n", "ro.txt(needle), 2\n", ".hid(needle), 1\n",
                           "locked(needle), 1\n", "link.txt(needle), 1\n",
                           "sub/b.txt(needle), 1, 1, 2\n",
                           "\n6 files and 1 directory with 57 bytes successfully scanned\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in " << r.out;
  }
  const std::string fifo = "\nERROR: opening source/target failed\nCAUSE: Not a regular file\n";
  const std::string dangling =
      "\nERROR: opening source/target failed\nCAUSE: No such file or directory\n";
  EXPECT_TRUE(r.err == fifo + dangling || r.err == dangling + fifo) << r.err;
}

TEST_F(FfindTest, WithoutABracketedWordTheHelpIsShown) {
  dir.write("f", "foo\n");
  dir.write("names", "[foo]\nf\n");  // an include file holds names only
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"f"}, {"@names"}}) {
    const e2e::RunResult r = run("ffind", args);
    EXPECT_NE(r.err.find("FFind, (V) " + e2e::suite_version("ffind") + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
  }
}

// grep's line numbers for every occurrence, one line each: its -o option writes each
// occurrence on a line of its own.
std::string grep_lines(const std::string& word, const std::string& path) {
  const std::string command = "grep -Fnoa -- '" + word + "' '" + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string lines;
  char text[256];
  while (std::fgets(text, sizeof text, pipe) != nullptr) {
    const std::string line = text;
    lines += line.substr(0, line.find(':')) + "\n";
  }
  pclose(pipe);
  return lines;
}

TEST_F(FfindTest, LineNumbersAgreeWithGrepOnAFileOfSomeMegabytes) {
  // Lines of varying length, binary bytes among them, a word on about every 30th line and
  // twice on some; the word cannot overlap itself, so grep sees every occurrence.
  std::string content;
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u; };
  while (content.size() < 3 * 1024 * 1024) {
    const uint32_t roll = next() >> 8;
    std::string line(roll % 200, static_cast<char>('a' + roll % 26));
    if (roll % 17 == 0) line += std::string("\0\xff\r", 3);
    if (roll % 30 == 0) line.insert(line.size() / 2, "needle");
    if (roll % 90 == 0) line += "needle";
    content += line + "\n";
  }
  dir.write("big", content);
  const e2e::RunResult r = run("ffind", {"-t", "[needle]", "big"});
  ASSERT_EQ(r.out.rfind("big(needle)", 0), 0u) << r.out.substr(0, 100);
  std::string lines;
  for (size_t at = r.out.find(", "); at != std::string::npos; at = r.out.find(", ", at + 1)) {
    lines += r.out.substr(at + 2, r.out.find_first_of(",\n", at + 2) - at - 2) + "\n";
  }
  const std::string expected = grep_lines("needle", dir / "big");
  EXPECT_GT(expected.size(), 1000u);
  EXPECT_TRUE(lines == expected) << "ffind and grep differ";
}

}  // namespace
