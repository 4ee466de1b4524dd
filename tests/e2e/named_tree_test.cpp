// End-to-end tests of the promise that a tool works on the named files and the named tree
// only: names read from directories stay single names, a destination that is the source's
// own file is never deleted, a directory chain never climbs above the named directory, and
// an include file that cannot be read stops the run before anything is touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/listing.h"
#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

class NamedTreeTest : public ToolTest {};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(NamedTreeTest, NamesWithBackslashesAreWorkedOnAsThemselves) {
  dir.write("untrusted/..\\victim.txt", "decoy");
  dir.write("victim.txt", "outside");
  dir.write("untrusted/a\\b", "ab");
  const RunResult moved = run("fmove", {"-c", "untrusted/*", "backup/2024/"});
  EXPECT_EQ(moved.status, 0) << moved.err;
  EXPECT_TRUE(contains(moved.err, "untrusted/..\\victim.txt ==> backup/2024/..\\victim.txt"))
      << moved.err;
  EXPECT_EQ(dir.read("backup/2024/..\\victim.txt"), "decoy");
  EXPECT_EQ(dir.read("backup/2024/a\\b"), "ab");
  EXPECT_EQ(dir.read("victim.txt"), "outside");
  EXPECT_FALSE(dir.exists("backup/victim.txt"));
  EXPECT_EQ(tree_of(dir / "untrusted"), std::vector<std::string>{});

  // A name built from such a name by a template is one name in the destination directory.
  const RunResult copied = run("fcopy", {"backup/2024/*", "copies/old_*"});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(tree_of(dir / "copies"), (std::vector<std::string>{"old_..\\victim.txt", "old_a\\b"}));
  EXPECT_EQ(dir.read("victim.txt"), "outside");
}

TEST_F(NamedTreeTest, DirectoriesWithBackslashesAreEnteredAsThemselves) {
  dir.write("src/x\\..\\..\\up/f.txt", "f");
  const RunResult r = run("fcopy", {"+r", "src/", "out/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree_of(dir / "out"), (std::vector<std::string>{"x\\..\\..\\up/", "x\\..\\..\\up/f.txt"}));
  EXPECT_FALSE(dir.exists("up"));
}

TEST_F(NamedTreeTest, ALinkMovedOrCopiedOntoItsOwnTargetIsRefused) {
  for (const char* tool : {"fmove", "fcopy"}) {
    dir.write("report.txt", "data");
    std::filesystem::remove(dir / "link.txt");
    std::filesystem::create_symlink("report.txt", dir / "link.txt");
    // AGE would pass over a file as old as its target.
    const RunResult r = run(tool, {"-c", "-a", "link.txt", "report.txt"});
    EXPECT_TRUE(contains(r.err, "\nCAUSE: Source and destination are the same file\n"))
        << tool << "\n" << r.err;
    EXPECT_EQ(dir.read("report.txt"), "data") << tool;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt")) << tool;
  }
}

TEST_F(NamedTreeTest, AMoveOntoAHardLinkOfTheSourceLeavesTheDestinationOnly) {
  dir.write("a.txt", "data");
  ASSERT_EQ(link((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0);
  const RunResult r = run("fmove", {"-c", "-a", "a.txt", "b.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, ", ok\n")) << r.err;
  EXPECT_FALSE(dir.exists("a.txt"));
  EXPECT_EQ(dir.read("b.txt"), "data");
}

TEST_F(NamedTreeTest, DirectoriesAboveTheNamedOneSurviveAMoveOfItsTree) {
  dir.mkdir("p/q/src/empty");
  dir.mkdir("r/s/src/empty");
  dir.write("r/s/src/moved.txt", "m");
  const RunResult r = run("fmove", {"-c", "+r", "+sID", "p/q/src/", "dst/", "r/s/src/", "dst2/"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The named directory itself may go once it is empty; nothing above it.
  EXPECT_FALSE(dir.exists("p/q/src"));
  EXPECT_EQ(tree_of(dir / "p"), (std::vector<std::string>{"q/"}));
  EXPECT_EQ(tree_of(dir / "r"), (std::vector<std::string>{"s/"}));
  EXPECT_EQ(tree_of(dir / "dst2"), (std::vector<std::string>{"empty/", "moved.txt"}));
}

TEST_F(NamedTreeTest, DirectoriesDifferingInCaseAreNoRecursion) {
  dir.write("photos/a.jpg", "a");
  dir.mkdir("Photos");
  const RunResult r = run("fcopy", {"+r", "photos/", "Photos/backup/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("Photos/backup/a.jpg"), "a");
}

TEST_F(NamedTreeTest, AnUnreadableIncludeFileStopsTheRunBeforeAnythingIsTouched) {
  dir.write("archive/old.txt", "old");
  dir.mkdir("lists");
  struct Case {
    std::string list;
    std::string cause;
  } cases[] = {
      {"todo.lst", "No such file or directory"},
      {"lists", "Is a directory"},
      {"/dev/zero", "Not a regular file"},
  };
  for (const Case& c : cases) {
    // Skipped, the list would pair "archive/" with nothing: its files would move here.
    const RunResult r = run("fmove", {"-c", "@" + c.list, "archive/"});
    EXPECT_EQ(r.err, "ERROR: cannot read include file '" + c.list + "'\nCAUSE: " + c.cause + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(tree_of(dir / "archive"), std::vector<std::string>{"old.txt"});
    EXPECT_FALSE(dir.exists("old.txt"));
  }
}

TEST_F(NamedTreeTest, IncludeFilesWrittenOnWindowsNameEveryLine) {
  dir.write("d/f1", "1");
  dir.write("d/f2", "2");
  dir.write("inc", "d/f1\r\nd/f2\r");
  const RunResult r = run("flist", {"-t", "-j", "@inc"});
  EXPECT_EQ(r.out, "d/f1\nd/f2\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace e2e
