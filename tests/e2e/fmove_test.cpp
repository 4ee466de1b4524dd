// End-to-end tests of fmove: renames within one file system, copies and deletes across file
// systems, the questions it asks and the failures it reports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/listing.h"
#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

const std::string kMoveWarning = recursion_warning("move");

// The listing line of one file as fmove writes it with TALK.
std::string listing(const std::string& size, const std::string& source, const std::string& dest) {
  return pair_line(size, source, " ==> ", dest);
}

class FmoveTest : public ToolTest {};

TEST_F(FmoveTest, RenamesWithinOneFileSystem) {
  dir.write("a.txt", "hello", kOld);
  const FileId before = file_id(dir / "a.txt");
  const RunResult r = run("fmove", {"-c", "a.txt", "new/b.txt"});
  // A rename frees as much as it takes: no size difference, no disk-space check.
  EXPECT_EQ(r.err, listing("5", "a.txt", "new/b.txt") + ", ok\n");
  EXPECT_EQ(first_line(r.out), "1 file and 0 directories with 5 bytes moved\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("a.txt"));
  EXPECT_EQ(file_id(dir / "new/b.txt"), before);
  EXPECT_EQ(dir.mtime("new/b.txt"), kOld);
}

TEST_F(FmoveTest, AsksBeforeEachMove) {
  struct Case {
    std::string input;
    std::string answer;
    bool moved;
    int status;
    std::string out;
  } cases[] = {
      {"y", "Y, ok\n", true, 0, "1 file and 0 directories with 5 bytes moved\n"},
      {"n", "N\n", false, 0, "No files like 'a.txt' moved\n"},
      {"", "A\n", false, 9, ""},  // end of input answers Ab: the run ends at once
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "b.txt");
    dir.write("a.txt", "hello", kOld);
    const RunResult r = run("fmove", {"a.txt", "b.txt"}, c.input);
    EXPECT_EQ(r.err, "             5 a.txt\nmove to b.txt ? (Yes/No/Ed/Sh/Df/Ab) : " + c.answer)
        << c.input;
    EXPECT_EQ(first_line(r.out), c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(dir.exists("b.txt"), c.moved);
    EXPECT_EQ(dir.exists("a.txt"), !c.moved);
  }
}

TEST_F(FmoveTest, HelpShowsTheStartOptionsAndTheTitle) {
  const RunResult r = run("fmove", {"/?"}, "\033OP\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  for (const char* line : {"\n+ a: ", "\n+ b: ", "\n+ c: ", "\n- r: ", "\n+ t: ", "Move Files"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  }
}

TEST_F(FmoveTest, ReplacesAnExistingDestinationByRenaming) {
  dir.write("a.txt", "hello", kNew);
  dir.write("b.txt", "older and longer", kOld);
  const FileId source = file_id(dir / "a.txt");
  const RunResult r = run("fmove", {"-c", "a.txt", "b.txt"});
  EXPECT_EQ(r.err, listing("5", "a.txt", "b.txt") + " (-16 bytes), ok\n");
  EXPECT_EQ(first_line(r.out), "1 file and 0 directories with 5 bytes (-16 bytes) moved\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("b.txt"), "hello");
  EXPECT_EQ(file_id(dir / "b.txt"), source);
  EXPECT_FALSE(dir.exists("a.txt"));
}

TEST_F(FmoveTest, MovingAFileOntoItselfChangesNothing) {
  dir.write("a.txt", "hello", kOld);
  const FileId before = file_id(dir / "a.txt");
  for (const char* dest : {"a.txt", "./a.txt", "./"}) {
    // AGE would pass over a file as old as itself.
    const RunResult r = run("fmove", {"-c", "-a", "a.txt", dest});
    EXPECT_EQ(r.status, 0) << dest << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 5), ", ok\n") << dest;
    EXPECT_EQ(dir.read("a.txt"), "hello");
    EXPECT_EQ(file_id(dir / "a.txt"), before);
  }
}

TEST_F(FmoveTest, RenameNeedsNoRoomOnAFullFileSystem) {
  SmallFileSystem small(dir / "small", 512);
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  dir.write("small/big.bin", std::string(400 * 1024, 'b'));
  dir.write("small/more.bin", std::string(100 * 1024, 'm'));
  const RunResult r = run("fmove", {"-c", "-t", "small/*.bin", "small/sub/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree_of(dir / "small"), (std::vector<std::string>{"sub/", "sub/big.bin", "sub/more.bin"}));
}

TEST_F(FmoveTest, CopiesAndDeletesAcrossFileSystems) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  dir.write("a.txt", "hello", kOld);
  set_modify_time(dir / "a.txt", {kOld, 250000000});
  ASSERT_EQ(chmod((dir / "a.txt").c_str(), 0604), 0);
  const std::string dest = other.path() + "/sub/a.txt";
  const RunResult r = run("fmove", {"-c", "a.txt", dest});
  EXPECT_EQ(r.err, listing("5", "a.txt", dest) + " (+5 bytes), ok\n");
  EXPECT_EQ(first_line(r.out), "1 file and 0 directories with 5 bytes (+5 bytes) moved\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("a.txt"));
  EXPECT_EQ(file_tail(dest, 100), "hello");
  EXPECT_EQ(modify_time(dest), (NanoTime{kOld, 250000000}));
  struct stat st;
  ASSERT_EQ(stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST_F(FmoveTest, DiskSpaceIsCheckedAcrossFileSystems) {
  SmallFileSystem small(dir / "small", 512);
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  const std::string mount = std::filesystem::canonical(dir / "small").string();
  dir.write("big.bin", std::string(600 * 1024, 'b'));
  const RunResult r = run("fmove", {"-c", "-b", "big.bin", "small/"});
  EXPECT_EQ(r.err, listing("614.400", "big.bin", "small/big.bin") +
                       " (+614.400 bytes)\nERROR: File too big for entire disk!\n       " + mount +
                       ": has " + std::to_string(small.free_kb()) + " KB free, but we need 600 KB\n");
  EXPECT_EQ(r.status, kFailedFileStatus);
  EXPECT_EQ(file_size(dir / "big.bin"), 600 * 1024);
  EXPECT_FALSE(dir.exists("small/big.bin"));
}

TEST_F(FmoveTest, FailuresLeaveBothFiles) {
  dir.write("a.txt", "new", kNew);
  dir.write("readonly.txt", "keep", kOld);
  ASSERT_EQ(chmod((dir / "readonly.txt").c_str(), 0444), 0);
  const RunResult r = run("fmove", {"-c", "-b", "a.txt", "readonly.txt"});
  EXPECT_EQ(r.err, listing("3", "a.txt", "readonly.txt") +
                       " (-4 bytes)\nERROR: moving from source/target failed\nCAUSE: Permission denied\n");
  EXPECT_EQ(r.status, kFailedFileStatus);
  EXPECT_EQ(dir.read("a.txt"), "new");
  EXPECT_EQ(dir.read("readonly.txt"), "keep");
}

TEST_F(FmoveTest, ReadOnlySourceAcrossFileSystemsIsCopiedButNotDeleted) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  dir.write("a.txt", "hello", kOld);
  ASSERT_EQ(chmod((dir / "a.txt").c_str(), 0444), 0);
  const RunResult r = run("fmove", {"-c", "-b", "a.txt", other.path() + "/"});
  EXPECT_EQ(r.err, listing("5", "a.txt", other.path() + "/a.txt") +
                       " (+5 bytes)\nERROR: erasing source/target failed\nCAUSE: Permission denied\n");
  EXPECT_EQ(dir.read("a.txt"), "hello");
  EXPECT_EQ(file_tail(other.path() + "/a.txt", 100), "hello");
}

TEST_F(FmoveTest, RefusesARecursiveMoveIntoItsOwnTree) {
  dir.write("src/a.txt", "a");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"+r", "src/", "src/old/"}, {"+r", ".", "sub/"}}) {
    const RunResult r = run("fmove", args);
    EXPECT_EQ(r.err, kMoveWarning) << args[1];
    EXPECT_EQ(r.status, 3);
  }
  EXPECT_EQ(tree_of(dir.path()), (std::vector<std::string>{"src/", "src/a.txt"}));
}

TEST_F(FmoveTest, MovesATreeMakingAndRemovingEnteredDirectories) {
  dir.write("src/a.txt", "a");
  dir.write("src/sub/b.txt", "bb");
  dir.mkdir("src/empty");
  // Files only, but with D in the selection: each entered directory is made at the
  // destination and removed at the source where it is empty already.
  const RunResult r = run("fmove", {"-c", "+r", "+sID", "src/", "dst/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(first_line(r.out), "2 files and 2 directories with 3 bytes moved\n");
  EXPECT_EQ(tree_of(dir / "dst"), (std::vector<std::string>{"a.txt", "empty/", "sub/", "sub/b.txt"}));
  // A directory that still held files when the walk entered it stays behind, empty.
  EXPECT_EQ(tree_of(dir / "src"), (std::vector<std::string>{"sub/"}));
}

// A move cut short across file systems leaves files in both places; running it again finishes
// them: a destination with the source's size, time and bytes is the move done but for the
// source, which goes, whatever AGE says. Anything else there takes the usual way.
TEST_F(FmoveTest, ARerunFinishesAMoveLeftInBothPlaces) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  struct Case {
    const char* name;
    std::string dest_content;  // empty: no destination
    int64_t dest_time;
    bool source_goes;
    std::string dest_after;
  } cases[] = {
      {"same.txt", "content", kOld, true, "content"},
      {"other.txt", "CONTENT", kOld, false, "CONTENT"},  // other bytes, same size and time
      {"newer.txt", "content", kNew, false, "content"},  // not the move's copy: AGE skips it
      {"older.txt", "old", kOld - 100, true, "content"},  // AGE lets the move replace it
      {"none.txt", "", 0, true, "content"},
  };
  for (const Case& c : cases) {
    dir.write(std::string("src/") + c.name, "content", kOld);
    if (!c.dest_content.empty()) {
      std::filesystem::create_directories(other.path() + "/dst");
      const std::string dest = other.path() + "/dst/" + c.name;
      std::ofstream(dest, std::ios::binary) << c.dest_content;
      set_modify_time(dest, {c.dest_time, 0});
    }
  }
  const RunResult r = run("fmove", {"-c", "src/*.txt", other.path() + "/dst/"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const Case& c : cases) {
    const std::string dest = other.path() + "/dst/" + c.name;
    EXPECT_EQ(!dir.exists(std::string("src/") + c.name), c.source_goes) << c.name;
    EXPECT_EQ(file_tail(dest, 100), c.dest_after) << c.name;
    if (c.source_goes) {
      EXPECT_NE(r.err.find(std::string("src/") + c.name), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(r.err.find(std::string("src/") + c.name), std::string::npos) << c.name << r.err;
      EXPECT_EQ(dir.read(std::string("src/") + c.name), "content") << c.name;
    }
  }
  // The finished file gets its line like any move, with nothing to add at the destination.
  EXPECT_NE(r.err.find(listing("7", "src/same.txt", other.path() + "/dst/same.txt") + ", ok\n"),
            std::string::npos)
      << r.err;
}

TEST_F(FmoveTest, InterruptedMoveKeepsTheSource) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  constexpr int64_t kSize = int64_t{96} << 20;
  make_dense(dir / "big.bin", kSize, "END");
  const std::string dest = other.path() + "/big.bin";
  const InterruptedRun run = run_interrupted("fmove", {"-c", "big.bin", dest}, dir.path(), dest, kSize, SIGINT);
  ASSERT_TRUE(run.caught_mid_copy) << "the move ended before it could be interrupted";
  EXPECT_EQ(run.status, 128 + SIGINT);
  EXPECT_EQ(file_size(dest), -1);
  EXPECT_EQ(file_size(dir / "big.bin"), kSize);
}

}  // namespace
}  // namespace e2e
