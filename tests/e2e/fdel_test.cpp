// End-to-end tests of fdel: the question before each file, the listing, the patterns that
// select files, recursion with directory removal, pair mode, failures and the closing lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/closing_lines.h"
#include "e2e/listing.h"
#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

// The listing line of a deleted file with TALK, before ", ok".
std::string listing(const std::string& size, const std::string& name) {
  return size_column(size) + pad16(name) + " ==X ";
}

// The question fdel asks for a file of `size` (grouped) named `name`, with the echoed key.
std::string question(const std::string& size, const std::string& name, char key) {
  return size_column(size) + name + "\ndelete ? (Yes/No/Ed/Sh/Ab) : " + key;
}

const std::string kReadOnlyFailure =
    "\nERROR: erasing source/target failed\nCAUSE: Permission denied\n";

// The names in one directory, sorted, links as they are.
std::vector<std::string> names_in(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class FdelTest : public ToolTest {
 protected:
  uint64_t unit() { return cluster_bytes(dir.path()); }

  // The closing lines for deleted files of the given sizes, with `directories` entered and
  // `removed` directories taken away.
  std::string closing(std::initializer_list<uint64_t> sizes, uint64_t directories = 0,
                      uint64_t removed = 0) {
    uint64_t bytes = 0;
    for (uint64_t size : sizes) bytes += size;
    const uint64_t files = sizes.size();
    std::string text = grouped(files) + " file" + (files == 1 ? "" : "s") + " and " +
                       grouped(directories) + " director" + (directories == 1 ? "y" : "ies") +
                       " with " + grouped(bytes) + " byte" + (bytes == 1 ? "" : "s") +
                       " deleted\n";
    // A removed directory counts one cluster, in the disk usage as in the freed space.
    const uint64_t clusters = clusters_of(sizes, unit()) + removed;
    if (clusters != 0) {
      const uint64_t used = 10000 * bytes / (clusters * unit());
      char usage[128];
      std::snprintf(usage, sizeof usage, "disk usage: %2lu,%02lu%%, cluster size: %s bytes\n",
                    static_cast<unsigned long>(used / 100), static_cast<unsigned long>(used % 100),
                    grouped(unit()).c_str());
      text += usage;
      text += freed_line(clusters * unit());
    }
    return text;
  }
};

TEST_F(FdelTest, AsksBeforeEachFile) {
  struct Case {
    std::string input;
    char echo;
    bool deleted;
    int status;
  } cases[] = {
      {"y", 'Y', true, 0},
      {"Y", 'Y', true, 0},
      {"n", 'N', false, 0},
      {"a", 'A', false, 9},  // Ab ends the run at once, without statistics
      {"", 'A', false, 9},   // end of input answers Ab
      {"x", 'A', false, 9},  // another key rings the bell; then the input ends
  };
  for (const Case& c : cases) {
    dir.write("a.bak", "hello");
    const RunResult r = run("fdel", {"a.bak"}, c.input);
    std::string err = question("5", "a.bak", c.echo);
    if (c.input == "x") err = size_column("5") + "a.bak\ndelete ? (Yes/No/Ed/Sh/Ab) : \aA";
    if (!c.deleted) err += "\n";
    EXPECT_EQ(r.err, err) << c.input;
    std::string out;
    if (c.deleted) out = ", ok\n" + closing({5});
    if (c.echo == 'N') out = "No files like 'a.bak' deleted\n";
    EXPECT_EQ(r.out, out) << c.input;
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_EQ(dir.exists("a.bak"), !c.deleted) << c.input;
  }
}

TEST_F(FdelTest, AsksForEveryFileInTurn) {
  dir.write("a.bak", "a");
  dir.write("b.bak", "bb");
  const RunResult r = run("fdel", {"a.bak", "b.bak"}, "ny");
  EXPECT_EQ(r.err, question("1", "a.bak", 'N') + "\n" + question("2", "b.bak", 'Y'));
  EXPECT_EQ(r.out, ", ok\n" + closing({2}));
  EXPECT_TRUE(dir.exists("a.bak"));
  EXPECT_FALSE(dir.exists("b.bak"));
}

TEST_F(FdelTest, WithoutConfirmationListsEachDeletion) {
  dir.write("a.bak", "hello");
  dir.write("b.bak", "");
  const RunResult r = run("fdel", {"-c", "a.bak", "b.bak"});
  EXPECT_EQ(r.out, listing("5", "a.bak") + ", ok\n" + listing("0", "b.bak") + ", ok\n" +
                       closing({5, 0}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree_of(dir.path()), std::vector<std::string>{});
}

TEST_F(FdelTest, QuietWithoutTalk) {
  dir.write("a.bak", "hello");
  const RunResult r = run("fdel", {"-c", "-t", "a.bak"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("a.bak"));
}

TEST_F(FdelTest, ListingGoesToStandardErrorWithPrints) {
  dir.write("a.bak", "hello");
  const RunResult r = run("fdel", {"-c", "+p", "a.bak"});
  EXPECT_EQ(r.err, listing("5", "a.bak") + ", ok\n");
  EXPECT_EQ(r.out, closing({5}));
}

TEST_F(FdelTest, NoFreedSpaceLineWhenNothingWasCounted) {
  dir.write("empty", "");
  const RunResult r = run("fdel", {"-c", "empty"});
  EXPECT_EQ(r.out, listing("0", "empty") + ", ok\n" +
                       "1 file and 0 directories with 0 bytes deleted\n");
  const RunResult none = run("fdel", {"-c", "*.xyz"});
  EXPECT_EQ(none.out, "No files like '*.xyz' deleted\n");
  EXPECT_EQ(none.status, 0);
}

TEST_F(FdelTest, FreedSpaceBeyondFourGigabytesIsNotWrapped) {
  constexpr uint64_t kSize = uint64_t{5} << 30;
  make_sparse(dir / "big.bin", kSize, "end");
  const RunResult r = run("fdel", {"-c", "-t", "+j", "big.bin"});
  EXPECT_NE(r.out.find(freed_line(clusters_of({kSize}, unit()) * unit())), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("at least  5.368.709.120  byte(s) freed\n"), std::string::npos);
  EXPECT_FALSE(dir.exists("big.bin"));
}

// Freed space counts a file once, when its last name goes: three names of one file free its
// clusters once, a file that keeps a name outside the selection frees nothing, and neither
// does a link, whose target stays. The disk usage still counts every name deleted.
TEST_F(FdelTest, FreedSpaceCountsAFileWhenItsLastNameGoes) {
  constexpr uint64_t kShared = 1 << 20;
  constexpr uint64_t kLone = 5000;
  dir.write("a.bin", std::string(kShared, 's'));
  ASSERT_EQ(link((dir / "a.bin").c_str(), (dir / "b.bin").c_str()), 0);
  ASSERT_EQ(link((dir / "a.bin").c_str(), (dir / "c.bin").c_str()), 0);
  dir.write("lone.bin", std::string(kLone, 'l'));
  dir.write("keep/kept", std::string(300000, 'k'));
  ASSERT_EQ(link((dir / "keep/kept").c_str(), (dir / "kept.bin").c_str()), 0);
  ASSERT_EQ(symlink("keep/kept", (dir / "link.bin").c_str()), 0);
  const RunResult r = run("fdel", {"-c", "*.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree_of(dir.path()), (std::vector<std::string>{"keep/", "keep/kept"}));
  const std::string freed = freed_line(clusters_of({kShared, kLone}, unit()) * unit());
  EXPECT_NE(r.out.find(freed), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("6 files and 0 directories with 3.750.728 bytes deleted\n"),
            std::string::npos)
      << r.out;

  // Names of files that keep other names free nothing at all: no freed-space line.
  dir.write("x.dat", "x");
  ASSERT_EQ(link((dir / "x.dat").c_str(), (dir / "keep/x").c_str()), 0);
  const RunResult kept = run("fdel", {"-c", "x.dat"});
  EXPECT_EQ(kept.out.find("freed"), std::string::npos) << kept.out;
  EXPECT_TRUE(dir.exists("keep/x"));
}

TEST_F(FdelTest, ADotNameIsNotAPattern) {
  dir.write(".bak", "1");
  dir.write("x.bak", "22");
  dir.write("y.bak", "333");
  dir.write("z.txt", "4444");
  const RunResult dot = run("fdel", {"-c", ".bak"});
  EXPECT_EQ(dot.out, listing("1", ".bak") + ", ok\n" + closing({1}));
  EXPECT_EQ(tree_of(dir.path()), (std::vector<std::string>{"x.bak", "y.bak", "z.txt"}));
  const RunResult none = run("fdel", {"-c", ".bak"});
  EXPECT_EQ(none.out, "No files like '.bak' deleted\n");
  const RunResult star = run("fdel", {"-c", "*.bak"});
  EXPECT_EQ(star.status, 0);
  EXPECT_EQ(tree_of(dir.path()), std::vector<std::string>{"z.txt"});
}

TEST_F(FdelTest, ADirectoryPathEndingInASeparatorSelectsItsFiles) {
  dir.write("sub/a.txt", "a");
  dir.write("sub/.hidden", "h");
  dir.write("sub/deeper/b.txt", "b");
  dir.write("c.txt", "c");
  for (const char* name : {"sub/", "sub\\"}) {
    const RunResult r = run("fdel", {"-c", "-t", name});
    EXPECT_EQ(r.status, 0) << name;
  }
  EXPECT_EQ(tree_of(dir.path()), (std::vector<std::string>{"c.txt", "sub/", "sub/deeper/",
                                                            "sub/deeper/b.txt"}));
}

TEST_F(FdelTest, AReadOnlyFileIsReportedAndKept) {
  dir.write("ro.txt", "keep");
  dir.write("rw.txt", "go");
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
  const RunResult r = run("fdel", {"-c", "ro.txt", "rw.txt"});
  EXPECT_EQ(r.out, listing("4", "ro.txt") + listing("2", "rw.txt") + ", ok\n" + closing({2}));
  EXPECT_EQ(r.err, kReadOnlyFailure);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(dir.read("ro.txt"), "keep");
  EXPECT_FALSE(dir.exists("rw.txt"));
}

TEST_F(FdelTest, BreakAsksAfterAFailure) {
  dir.write("ro.txt", "keep");
  dir.write("rw.txt", "go");
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0444), 0);
  const std::string prompt = "Continue, Abort, Retry, enter Shell ? (C/A/R/S) : ";
  {
    // Retry fails again; Continue goes on with the next file.
    const RunResult r = run("fdel", {"-c", "+b", "ro.txt", "rw.txt"}, "rc");
    // The prompt goes to the listing stream, the echoed key to standard error.
    EXPECT_EQ(r.out, listing("4", "ro.txt") + prompt + "\n" + listing("4", "ro.txt") + prompt +
                         "\n" + listing("2", "rw.txt") + ", ok\n" + closing({2}));
    EXPECT_EQ(r.err, kReadOnlyFailure + "R" + kReadOnlyFailure + "C");
    EXPECT_EQ(r.status, 4);
  }
  dir.write("rw.txt", "go");
  {
    // Abort ends the argument; the next one is worked.
    const RunResult r = run("fdel", {"-c", "+b", "ro.txt", "rw.txt"}, "a");
    EXPECT_EQ(r.out, listing("4", "ro.txt") + prompt + "\n" + listing("2", "rw.txt") + ", ok\n" +
                         closing({2}));
    EXPECT_EQ(r.err, kReadOnlyFailure + "A");
    EXPECT_EQ(r.status, 4);
  }
  EXPECT_EQ(dir.read("ro.txt"), "keep");
}

TEST_F(FdelTest, RecursionDeletesSubdirectoriesFirst) {
  dir.write("t/a.txt", "1");
  dir.write("t/s1/b.txt", "22");
  dir.write("t/s1/s2/c.txt", "333");
  const RunResult r = run("fdel", {"-c", "+r", "t/"});
  EXPECT_EQ(r.out, listing("3", "t/s1/s2/c.txt") + ", ok\n" + listing("2", "t/s1/b.txt") +
                       ", ok\n" + listing("1", "t/a.txt") + ", ok\n" + closing({3, 2, 1}, 2));
  // Without D in an attribute selection, directories are only counted.
  EXPECT_EQ(tree_of(dir / "t"), (std::vector<std::string>{"s1/", "s1/s2/"}));
}

TEST_F(FdelTest, WithoutRecursionSubdirectoriesStay) {
  dir.write("t/a.txt", "1");
  dir.write("t/s1/b.txt", "22");
  const RunResult r = run("fdel", {"-c", "t/"});
  EXPECT_EQ(r.out, listing("1", "t/a.txt") + ", ok\n" + closing({1}));
  EXPECT_EQ(tree_of(dir / "t"), (std::vector<std::string>{"s1/", "s1/b.txt"}));
}

TEST_F(FdelTest, RemovesDirectoriesThatAreEmptyWhenEntered) {
  dir.write("t/top.txt", "stays");
  dir.mkdir("t/a");             // empty: removed when entered
  dir.mkdir("t/b/c");           // c empty, and b becomes empty by that
  dir.write("t/d/x.bak", "x");  // d still holds a file when entered
  dir.write("t/e/f/keep.txt", "k");
  // Read-only directories stay, as read-only files do, and so does what holds one.
  dir.mkdir("t/ro");
  dir.mkdir("t/g/ro");
  for (const char* read_only : {"t/ro", "t/g/ro"}) ASSERT_EQ(chmod((dir / read_only).c_str(), 0555), 0);
  // Files only (I with D), but with D in the selection: each entered directory goes if empty.
  const RunResult r = run("fdel", {"-c", "+r", "+sID", "t/*.bak"});
  EXPECT_EQ(r.out, listing("1", "t/d/x.bak") + ", ok\n" + closing({1}, 9, 3));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree_of(dir / "t"), (std::vector<std::string>{"d/", "e/", "e/f/", "e/f/keep.txt", "g/",
                                                          "g/ro/", "ro/", "top.txt"}));
}

TEST_F(FdelTest, ASecondArgumentRemovesTheDirectoriesTheFirstEmptied) {
  dir.write("t/top.txt", "stays");
  dir.write("t/a/1.bak", "1");
  dir.write("t/a/b/2.bak", "22");
  const RunResult r = run("fdel", {"-c", "-t", "+r", "+sID", "t/*.bak", "t/*.bak"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree_of(dir / "t"), std::vector<std::string>{"top.txt"});
}

TEST_F(FdelTest, DirectoriesSelectedAsEntriesCannotBeErased) {
  dir.write("t/full/x", "x");
  const RunResult r = run("fdel", {"-c", "+r", "+sD", "t/"});
  EXPECT_EQ(r.out, "directory      " + pad16("t/full") + " ==X " + "No files like '' deleted\n");
  EXPECT_EQ(r.err, "\nERROR: erasing source/target failed\nCAUSE: Is a directory\n");
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(dir.read("t/full/x"), "x");
}

TEST_F(FdelTest, ALinkIsDeletedItselfAndNeverEntered) {
  dir.write("keep/target.txt", "target");
  dir.write("t/x.txt", "x");
  ASSERT_EQ(symlink((dir / "keep/target.txt").c_str(), (dir / "t/link.txt").c_str()), 0);
  ASSERT_EQ(symlink((dir / "keep").c_str(), (dir / "t/dirlink").c_str()), 0);
  const RunResult r = run("fdel", {"-c", "-t", "+r", "+sID", "t/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(dir / "t"), std::vector<std::string>{"dirlink"});
  EXPECT_EQ(dir.read("keep/target.txt"), "target");
  // Selected as an entry with the directories, the link to a directory goes as a link.
  const RunResult all = run("fdel", {"-c", "-t", "+r", "+sDN", "t/"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(names_in(dir / "t"), std::vector<std::string>{});
  EXPECT_EQ(names_in(dir / "keep"), std::vector<std::string>{"target.txt"});
}

TEST_F(FdelTest, PairModeWithExistDeletesOnlyFilesWithACounterpart) {
  dir.write("src/a.txt", "aa");
  dir.write("src/b.txt", "bb");
  dir.write("ref/a.txt", "AA");
  const RunResult r = run("fdel", {"-c", "+e", "src/*.txt", "ref/"});
  EXPECT_EQ(r.out, listing("2", "src/a.txt") + ", ok\n" + closing({2}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree_of(dir.path()),
            (std::vector<std::string>{"ref/", "ref/a.txt", "src/", "src/b.txt"}));
}

TEST_F(FdelTest, PairModeShowsTheSizeDifferenceButNotTheSecondName) {
  dir.write("src/a.txt", "aaaa");
  dir.write("ref/a.txt", "A");
  const RunResult r = run("fdel", {"-c", "+e", "src/a.txt", "ref/"});
  EXPECT_EQ(first_line(r.out), listing("4", "src/a.txt") + " (+3 bytes), ok\n");
  EXPECT_FALSE(dir.exists("src/a.txt"));
}

TEST_F(FdelTest, PairModeWithAgeDeletesFilesNewerThanTheirCounterpart) {
  dir.write("src/new.txt", "n", kNew);
  dir.write("src/old.txt", "o", kOld);
  dir.write("ref/new.txt", "N", kOld);
  dir.write("ref/old.txt", "O", kNew);
  const RunResult r = run("fdel", {"-c", "-t", "+a", "src/*.txt", "ref/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(tree_of(dir / "src"), std::vector<std::string>{"old.txt"});
}

TEST_F(FdelTest, HelpShowsTheTitle) {
  const RunResult r = run("fdel", {"/?"}, "\033OP\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("'.bak' is not enough; safety first !!!"), std::string::npos);
  EXPECT_NE(r.err.find("\n+ c: "), std::string::npos);
  EXPECT_NE(r.err.find("\n+ t: "), std::string::npos);
}

TEST_F(FdelTest, OddInputsDeleteNothingThatWasNotSelected) {
  const std::vector<std::string> names = {"keep.txt", "a b.txt", "100%.txt", "%s%n.txt",
                                          "a;b.txt", "\xff\xfe.txt", "[x].txt", "{a,b}.txt"};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> deleted;
  } cases[] = {
      {{"[abc"}, {}},
      {{"{a,b"}, {}},
      {{"*.{txt"}, {}},
      {{"a b.txt"}, {"a b.txt"}},
      {{"100%.txt"}, {"100%.txt"}},
      {{"%s%n.txt"}, {"%s%n.txt"}},
      {{"a;b.txt"}, {"a;b.txt"}},
      {{"\xff\xfe.txt"}, {"\xff\xfe.txt"}},
      {{"[x].txt"}, {}},  // a set: it would select "x.txt"
      {{"+", "-", "!", "+~", "x.none"}, {}},
      {{"+s", "+sz", "+l", "+l-1", "+o99.99.9999", "+u0q", "x.none"}, {}},
      // Pair mode with an empty second name: keep.txt is its own counterpart.
      {{"+e", "keep.txt"}, {"keep.txt"}},
      {{"+a", "*.txt", "*.txt"}, {}},  // as old as itself: never newer
      {{"*.txt;*"}, {}},
      {{"./\xff\xfe.txt/"}, {}},
  };
  for (const Case& c : cases) {
    for (const std::string& name : names) dir.write(name, "x");
    std::vector<std::string> args = {"-c", "-t"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions options;
    options.args = args;
    options.cwd = dir.path();
    options.timeout_seconds = 20;
    const RunResult r = run_tool("fdel", options);
    EXPECT_TRUE(r.status == 0 || r.status == 2 || r.status == 4) << c.args[0] << ": " << r.status;
    for (const std::string& name : names) {
      const bool gone = std::find(c.deleted.begin(), c.deleted.end(), name) == c.deleted.end();
      EXPECT_EQ(dir.exists(name), gone) << c.args[0] << ": " << name;
    }
  }
}

TEST_F(FdelTest, AnIncludeFileThatCannotBeReadStopsTheRun) {
  dir.write("keep.txt", "x");
  const RunResult r = run("fdel", {"-c", "@missing.lst"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(dir.exists("keep.txt"));
}

TEST_F(FdelTest, ADirectoryRemovalNeverClimbsAboveTheNamedDirectory) {
  dir.mkdir("outer/t/a");
  // The named directory goes when it becomes empty; the one holding it stays, empty or not.
  const RunResult r = run("fdel", {"-c", "+r", "+sID", dir / "outer/t/"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Two directories removed, no file: two clusters freed, none of them used.
  EXPECT_EQ(r.out, "No files like '' deleted\ndisk usage:  0,00%, cluster size: " +
                       grouped(unit()) + " bytes\n" + freed_line(2 * unit()));
  EXPECT_EQ(tree_of(dir.path()), std::vector<std::string>{"outer/"});
}

}  // namespace
}  // namespace e2e
