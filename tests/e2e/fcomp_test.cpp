// End-to-end tests of fcomp: equal and different pairs, where a difference lies, files that
// cannot be opened, the question before each pair and the closing statistics.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/closing_lines.h"
#include "e2e/listing.h"
#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

// The listing line of one pair with TALK, before the size difference and the outcome.
std::string listing(const std::string& size, const std::string& source, const std::string& second) {
  // The tests compare standard error as a whole with this text, so spacing and arrow count as
  // well; what follows the names is appended by each test.
  return pair_line(size, source, " <--> ", second);
}

// Verdicts have no system cause: no "CAUSE: " line follows them.
const std::string kDifferentContent = "\nERROR: finding different content\n";
const std::string kDifferentLength = "\nERROR: finding different length\n";
// Unlike the two verdicts above, this one is a failure of the system call: it has a cause line,
// and a run that ends with it unresolved exits with 4 instead of 0.
const std::string kSecondMissing =
    "\nERROR: opening destin/depend failed\nCAUSE: No such file or directory\n";

class FcompTest : public ToolTest {};

TEST_F(FcompTest, EqualFilesAreOk) {
  dir.write("a.txt", "hello");
  dir.write("b.txt", "hello");
  const RunResult r = run("fcomp", {"a.txt", "b.txt"});
  // Listing and outcome go to standard error, the closing statistics to standard output. Equal
  // sizes leave no difference between the names and ", ok".
  EXPECT_EQ(r.err, listing("5", "a.txt", "b.txt") + ", ok\n");
  // The usage line depends on the cluster size of the file system that holds the scratch
  // directory, so it is computed here rather than written out.
  EXPECT_EQ(r.out, "1 file and 0 directories with 5 bytes successfully compared\n" +
                       usage_line({5}, cluster_bytes(dir.path())));
  EXPECT_EQ(r.status, 0);
}

TEST_F(FcompTest, EmptyFilesAreEqual) {
  dir.write("a", "");
  dir.write("b", "");
  const RunResult r = run("fcomp", {"a", "b"});
  EXPECT_EQ(r.err, listing("0", "a", "b") + ", ok\n");
  // The pair still counts as one file, but with 0 bytes no usage line follows the statistics.
  EXPECT_EQ(r.out, "1 file and 0 directories with 0 bytes successfully compared\n");
}

TEST_F(FcompTest, DifferentLengthsAreAVerdict) {
  dir.write("a.txt", "hello");
  dir.write("b.txt", "hi");
  const RunResult r = run("fcomp", {"a.txt", "b.txt"});
  // The difference is the first size minus the second: 5 - 2 gives +3.
  EXPECT_EQ(r.err, listing("5", "a.txt", "b.txt") + " (+3 bytes)" + kDifferentLength);
  EXPECT_EQ(r.out, "No files like 'a.txt' successfully compared\n");
  // A difference is a result and not a failure, so the status stays 0.
  EXPECT_EQ(r.status, 0);
}

TEST_F(FcompTest, LengthsAreComparedBeforeAnythingIsRead) {
  // /proc/self/mem opens as a regular file of length 0 whose first bytes cannot be read:
  // a read would fail, so only the lengths can have decided.
  struct stat st;
  if (stat("/proc/self/mem", &st) != 0) GTEST_SKIP() << "no /proc/self/mem";
  // The second argument "./" takes over the name of the source, so the counterpart is this file.
  // Its 5 bytes against length 0 give the -5 below.
  dir.write("mem", "12345");
  const RunResult r = run("fcomp", {"/proc/self/mem", "./"});
  EXPECT_EQ(r.err, listing("0", "/proc/self/mem", "./mem") + " (-5 bytes)" + kDifferentLength);
  EXPECT_EQ(r.status, 0);
}

TEST_F(FcompTest, DifferentContentShowsTheBlockOffset) {
  dir.write("a.txt", "hello");
  dir.write("b.txt", "hellO");
  const RunResult r = run("fcomp", {"a.txt", "b.txt"});
  // Both files have 5 bytes, so no size difference is shown and the content has to decide.
  EXPECT_EQ(r.err, listing("5", "a.txt", "b.txt") + kDifferentContent);
  // The number is where the differing block starts, not the differing byte: the files part at byte
  // 4, yet the block starts at 0.
  EXPECT_EQ(r.out, " + 0\nNo files like 'a.txt' successfully compared\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FcompTest, LargeFilesDifferInTheBlockOfTheBufferRule) {
  struct Case {
    uint64_t size;
    std::string offset;
  } cases[] = {
      {uint64_t{128} << 20, " + 0\n"},                 // one block
      {uint64_t{300} << 20, " + 209715200\n"},         // blocks of 100 MiB
      {uint64_t{1} << 30, " + 939524096\n"},           // blocks of 128 MiB
  };
  // The files differ in their last byte, so the offset shown is the start of the last block. 300
  // MiB in blocks of 100 MiB gives 2 * 104857600 = 209715200; 1 GiB in blocks of 128 MiB gives 7 *
  // 134217728 = 939524096; 128 MiB fits one block and gives 0.
  for (const Case& c : cases) {
    make_sparse(dir / "a.bin", c.size, "END");
    make_sparse(dir / "b.bin", c.size, "ENd");
    const RunResult r = run("fcomp", {"-t", "a.bin", "b.bin"});
    // With -t the listing and the closing lines are gone, while the offset and the verdict are
    // still written.
    EXPECT_EQ(r.out, c.offset) << c.size;
    EXPECT_EQ(r.err, kDifferentContent) << c.size;
    EXPECT_EQ(r.status, 0) << c.size;
  }
}

TEST_F(FcompTest, AMissingCounterpartCannotBeOpened) {
  dir.write("a.txt", "hello");
  const RunResult r = run("fcomp", {"a.txt", "missing/"});
  // "missing/" is completed with the source's name, and a counterpart that does not exist counts
  // as 0 bytes, hence +5.
  EXPECT_EQ(r.err, listing("5", "a.txt", "missing/a.txt") + " (+5 bytes)" + kSecondMissing);
  EXPECT_EQ(r.out, "No files like 'a.txt' successfully compared\n");
  EXPECT_EQ(r.status, 4);
}

TEST_F(FcompTest, AFifoIsRefusedWithoutWaiting) {
  dir.write("b", "x");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  RunOptions options;
  options.args = {"fifo", "b"};
  options.cwd = dir.path();
  // Opening a FIFO for reading normally blocks until a writer comes, and none comes here. The
  // limit is for a run that waits after all.
  options.timeout_seconds = 20;
  const RunResult r = run_tool("fcomp", options);
  // The FIFO counts as 0 bytes against the single byte of b, hence -1.
  EXPECT_EQ(r.err, listing("0", "fifo", "b") + " (-1 bytes)" +
                       "\nERROR: opening source/target failed\nCAUSE: Not a regular file\n");
  EXPECT_EQ(r.status, 4);
  // As a counterpart a FIFO is something other than a file: the pair step passes it over.
  dir.write("a", "x");
  // The working directory and the time limit set above stay in force for this run too.
  options.args = {"a", "fifo"};
  const RunResult second = run_tool("fcomp", options);
  // A pair that is passed over leaves neither a listing line nor an error, and the status is 0.
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, "No files like 'a' successfully compared\n");
  EXPECT_EQ(second.status, 0);
}

TEST_F(FcompTest, ConfirmationWithNoDiffAndYes) {
  dir.write("a.txt", "hello");
  dir.write("b.txt", "hello");
  const std::string question =
      size_column("5") + "a.txt\ncompare with b.txt ? (Yes/No/Ed/Sh/Df/Ab) : ";
  {
    const RunResult r = run("fcomp", {"+c", "a.txt", "b.txt"}, "n");
    // The question takes the place of the listing line, and the typed "n" is echoed as a capital.
    // After No there is no outcome.
    EXPECT_EQ(r.err, question + "N\n");
    EXPECT_EQ(r.out, "No files like 'a.txt' successfully compared\n");
    EXPECT_EQ(r.status, 0);
  }
  {
    // Df runs the diff command with -bB on both names, then asks again.
    const RunResult r = run("fcomp", {"+c", "a.txt", "b.txt"}, "dy", {{"DIFF_CMD", "echo"}});
    EXPECT_EQ(r.err, question + "D\n" + question + "Y, ok\n");
    // With echo as the diff command, its output is the very arguments it was given.
    EXPECT_EQ(first_line(r.out), "-bB a.txt b.txt\n");
    // These are the 15 characters after echo's line; the rest of the statistics is checked by
    // other tests.
    EXPECT_EQ(r.out.substr(r.out.find('\n') + 1, 15), "1 file and 0 di");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(FcompTest, StatisticsCountOnlyEqualPairs) {
  // Each name stands for one outcome: a is equal, b has the same length but other content, c has 6
  // bytes against 3, and d has no counterpart. The 4 bytes in the statistics are those of a alone.
  dir.write("src/a.txt", "same");
  dir.write("src/b.txt", "diff");
  dir.write("src/c.txt", "length");
  dir.write("src/d.txt", "gone");
  dir.write("dst/a.txt", "same");
  dir.write("dst/b.txt", "DIFF");
  dir.write("dst/c.txt", "len");
  const RunResult r = run("fcomp", {"src/", "dst/"});
  // The offset of b.txt, then the closing lines.
  EXPECT_EQ(r.out.substr(0, 5), " + 0\n");
  // The offset line of b.txt is 5 characters long. A length verdict prints no offset, so c.txt
  // adds nothing before the statistics.
  EXPECT_EQ(first_line(r.out.substr(5)),
            "1 file and 0 directories with 4 bytes successfully compared\n");
  EXPECT_EQ(r.status, 4);  // the missing counterpart of d.txt
}

TEST_F(FcompTest, ARetriedPairIsCountedOnce) {
  dir.write("a.txt", "hello");
  // The shell of the error prompt makes the counterpart; the retry then finds it equal.
  dir.write("make.sh", "#!/bin/sh\ncp a.txt b.txt\n");
  // The tool runs this script as its shell, so it has to be executable.
  ASSERT_EQ(chmod((dir / "make.sh").c_str(), 0755), 0);
  const RunResult r =
      run("fcomp", {"+b", "a.txt", "b.txt"}, "rsr", {{"SHELL", dir / "make.sh"}});
  const std::string prompt = "Continue, Abort, Retry, enter Shell ? (C/A/R/S) : ";
  // The keys "rsr" give three attempts. The first R fails again because b.txt is still missing; S
  // runs the script and brings back the prompt alone, without a new listing; the second R finds
  // the pair equal.
  EXPECT_EQ(r.err, listing("5", "a.txt", "b.txt") + " (+5 bytes)" + kSecondMissing + prompt + "R\n" +
                       listing("5", "a.txt", "b.txt") + " (+5 bytes)" + kSecondMissing + prompt +
                       "S\n" + prompt + "R\n" + listing("5", "a.txt", "b.txt") + ", ok\n");
  EXPECT_EQ(first_line(r.out), "1 file and 0 directories with 5 bytes successfully compared\n");
  // The failures before the successful retry leave no trace in the status.
  EXPECT_EQ(r.status, 0);
}

TEST_F(FcompTest, AbortAtTheErrorPromptEndsWith272) {
  dir.write("a.txt", "hello");
  const RunResult r = run("fcomp", {"+b", "a.txt", "b.txt"}, "a");
  // The parent sees the low eight bits of an exit status: 272 - 256 = 16.
  EXPECT_EQ(r.status, 16);
}

TEST_F(FcompTest, RecursionComparesTreesAndCountsDirectories) {
  dir.write("src/a", "1");
  dir.write("src/s/b", "22");
  dir.write("src/s/t/c", "333");
  dir.write("dst/a", "1");
  dir.write("dst/s/b", "22");
  dir.write("dst/s/t/c", "333");
  const RunResult r = run("fcomp", {"+r", "src/", "dst/"});
  // Comparing the whole text also fixes the order: the file of a directory comes before those of
  // its subdirectories.
  EXPECT_EQ(r.err, listing("1", "src/a", "dst/a") + ", ok\n" + listing("2", "src/s/b", "dst/s/b") +
                       ", ok\n" + listing("3", "src/s/t/c", "dst/s/t/c") + ", ok\n");
  // The two directories are s and s/t; the starting directory src is not counted. The bytes are 1
  // + 2 + 3.
  EXPECT_EQ(first_line(r.out), "3 files and 2 directories with 6 bytes successfully compared\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FcompTest, HelpShowsTheTitle) {
  // The input is the F1 key sequence and Enter; its end leaves the help.
  const RunResult r = run("fcomp", {"/?"}, "\033OP\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("Compare files"), std::string::npos);
  EXPECT_NE(r.err.find("\n+ t: "), std::string::npos);
  EXPECT_NE(r.err.find("\n- c: "), std::string::npos);
}

TEST_F(FcompTest, OddInputsNeitherCrashNorHang) {
  // The names hold a space, printf directives, a shell separator and bytes that are not valid
  // UTF-8, so using one as a format or unquoted in a command would show.
  const std::vector<std::string> names = {"a b.txt", "100%.txt", "%s%n.txt", "a;b.txt",
                                          "\xff\xfe.txt"};
  for (const std::string& name : names) dir.write(name, "x");
  const std::vector<std::vector<std::string>> cases = {
      {"[abc", "x"},
      {"{a,b", "y/"},
      {"*.txt", "[z"},
      {"*.txt", "%s%n%s"},
      {"a b.txt", "100%.txt"},
      {"\xff\xfe.txt", "%s%n.txt"},
      {"*.txt", "a;b.txt"},
      {"+", "-", "!", "+~", "*.txt"},
      {"+s", "+l", "+o99.99.9999", "*.txt", "*.txt"},
      {"*.txt", "?~*#~.~"},
      {"*.txt", "nowhere/deeper/"},
      {"@missing.lst"},
  };
  for (const std::vector<std::string>& args : cases) {
    RunOptions options;
    options.args = args;
    options.cwd = dir.path();
    options.timeout_seconds = 20;
    const RunResult r = run_tool("fcomp", options);
    // The outcome may differ from case to case, so no single status is demanded; anything outside
    // these three, such as an end by a signal, fails the test.
    EXPECT_TRUE(r.status == 0 || r.status == 2 || r.status == 4) << args[0] << ": " << r.status;
  }
  // Whatever the arguments were, a comparison must leave the files as they are.
  for (const std::string& name : names) EXPECT_EQ(dir.read(name), "x") << name;
}

}  // namespace
}  // namespace e2e
