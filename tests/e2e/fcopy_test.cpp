// End-to-end tests of fcopy: what it copies, what it shows, and how it fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/listing.h"
#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

// The test of recursive copies into their own tree expects this as the whole of standard error, so
// a listing line beside it would fail there.
const std::string kCopyWarning = recursion_warning("copy");

// The listing line of one file as fcopy writes it with TALK.
std::string listing(const std::string& size, const std::string& source, const std::string& dest) {
  return pair_line(size, source, " --> ", dest);
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class FcopyTest : public ToolTest {};

TEST_F(FcopyTest, ListsTheCopyAndClosesWithTheStatistics) {
  dir.write("a.txt", "hello", kOld);
  const RunResult r = run("fcopy", {"a.txt", "b.txt"});
  // A destination that does not exist counts as 0 bytes, so the difference is the full size.
  EXPECT_EQ(r.err, listing("5", "a.txt", "b.txt") + " (+5 bytes), ok\n");
  struct statvfs figures;
  ASSERT_EQ(statvfs(dir.path().c_str(), &figures), 0);
  // The expected percentage is fixed text: 5 of 4096 bytes are 0.12 percent, written with a
  // decimal comma. Another cluster size would change both numbers, so the test stops here instead
  // of failing on the text.
  ASSERT_EQ(figures.f_frsize, 4096u) << "the usage line below assumes clusters of 4096 bytes";
  EXPECT_EQ(r.out,
            "1 file and 0 directories with 5 bytes (+5 bytes) copied\n"
            "disk usage:  0,12%, cluster size: 4.096 bytes\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("b.txt"), "hello");
}

TEST_F(FcopyTest, AsksOnlyWhenConfirmationIsSwitchedOn) {
  dir.write("a.txt", "hello", kOld);
  const RunResult r = run("fcopy", {"+c", "a.txt", "b.txt"}, "y");
  // In the question the difference stands without the word "bytes", unlike in the listing line.
  EXPECT_EQ(r.err, "             5 a.txt\ncopy to b.txt (+5) ? (Yes/No/Ed/Sh/Df/Ab) : Y, ok\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("b.txt"), "hello");
}

TEST_F(FcopyTest, HelpShowsTheStartOptionsAndTheTitle) {
  // F1, then Enter for the program page; end of input leaves the help.
  const RunResult r = run("fcopy", {"/?"}, "\033OP\n");
  EXPECT_EQ(r.status, 0);
  // The help is written to standard error, so standard output stays empty, without statistics.
  EXPECT_EQ(r.out, "");
  // A plus marks an option that is on at start and a minus one that is off.
  for (const char* line : {"\n+ a: ", "\n+ b: ", "\n- c: ", "\n- r: ", "\n+ t: ", "Copy files"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  }
}

TEST_F(FcopyTest, CopiesIntoANewDirectoryKeepingContentTimesAndPermissions) {
  struct Source {
    const char* name;
    std::string content;
    unsigned mode;
  } sources[] = {
      {"plain.txt", "plain", 0640},
      {"readonly.txt", "read only", 0444},
      {"script.sh", "#!/bin/sh\n", 0755},
      {"empty.txt", "", 0600},
      {"big.bin", std::string(5 * 1024 * 1024 + 17, 'x'), 0644},  // more than one buffer
  };
  for (const Source& s : sources) {
    // The content has to come first: writing changes the modification time, and mode 0444 would
    // keep an ordinary user from opening the file for writing.
    dir.write(s.name, s.content);
    set_modify_time(dir / s.name, {kOld, 123456789});
    ASSERT_EQ(chmod((dir / s.name).c_str(), s.mode), 0);
  }
  // Neither new nor new/deeper exists yet, so the run has to make both levels.
  const RunResult r = run("fcopy", {"-t", "*", "new/deeper/"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With -t a successful copy lists nothing.
  EXPECT_EQ(r.err, "");
  for (const Source& s : sources) {
    const std::string copy = std::string("new/deeper/") + s.name;
    EXPECT_EQ(dir.read(copy), s.content) << s.name;
    // The copy of readonly.txt ends up with 0444 although its content had to be written first.
    EXPECT_EQ(dir.mode(copy), s.mode) << s.name;
    // The nanoseconds are compared as well, so a copy that kept whole seconds would fail here.
    EXPECT_EQ(modify_time(dir / copy), (NanoTime{kOld, 123456789})) << s.name;
  }
}

TEST_F(FcopyTest, BuildsDestinationNamesFromTemplates) {
  // The list `after` is the complete content of the directory after the run, sources included and
  // in sorted order, so an unwanted extra copy fails as well as a missing one. The second case
  // also shows that "*.txt" selects A.TXT, without regard to case.
  struct Case {
    std::vector<std::string> sources;
    std::string pattern;
    std::string templ;
    std::vector<std::string> after;
  } cases[] = {
      {{"A.TXT", "B.TXT", "C.DOC"}, "*.TXT", "*.BAK", {"A.BAK", "A.TXT", "B.BAK", "B.TXT", "C.DOC"}},
      {{"A.TXT", "C.DOC"}, "*.txt", "NEW_*", {"A.TXT", "C.DOC", "NEW_A.TXT"}},
      // "#" passes over everything up to the first T; without a T the literal T is written.
      {{"STATUS.C", "SOLO.C"}, "S*.C", "#T*", {"SOLO.C", "STATUS.C", "T", "TATUS.C"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A directory for each case keeps the files of one case out of the expected list of the next.
    const std::string sub = "case" + std::to_string(++n);
    // Each source contains its own name, so the content of a copy tells which source it came from.
    for (const std::string& name : c.sources) dir.write(sub + "/" + name, name);
    const RunResult r = run("fcopy", {"-t", sub + "/" + c.pattern, sub + "/" + c.templ});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree_of(dir / sub), c.after) << c.templ;
  }
  EXPECT_EQ(dir.read("case1/A.BAK"), "A.TXT");
  // "#" drops the S of STATUS.C, T matches the first T, and "*" takes the rest, ATUS.C.
  EXPECT_EQ(dir.read("case3/TATUS.C"), "STATUS.C");
}

TEST_F(FcopyTest, CopiesATreeAndCreatesEnteredDirectoriesWhenAskedTo) {
  dir.write("src/a.txt", "a");
  dir.write("src/sub/b.txt", "bb");
  dir.write("src/sub/deeper/c.txt", "ccc");
  dir.mkdir("src/empty");

  // The statistics count 1 + 2 + 3 bytes and three directories: sub, sub/deeper and empty. The
  // empty one is counted because it was entered, yet it is not made in dst.
  RunResult r = run("fcopy", {"+r", "src/", "dst/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count_of(r.err, ", ok\n"), 3u);
  EXPECT_EQ(first_line(r.out), "3 files and 3 directories with 6 bytes (+6 bytes) copied\n");
  EXPECT_EQ(tree_of(dir / "dst"), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt",
                                                            "sub/deeper/", "sub/deeper/c.txt"}));
  EXPECT_EQ(dir.read("dst/sub/deeper/c.txt"), "ccc");

  // With D in the selection every entered directory is made, the empty one too; "ID"
  // selects everything but directories.
  r = run("fcopy", {"+r", "+sID", "src/", "dst2/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tree_of(dir / "dst2"),
            (std::vector<std::string>{"a.txt", "empty/", "sub/", "sub/b.txt", "sub/deeper/",
                                      "sub/deeper/c.txt"}));

  // D alone selects the directories themselves, which the copy cannot open; the entered
  // directories are made all the same.
  r = run("fcopy", {"+r", "+sD", "-b", "src/", "dst3/"});
  // "-b" switches off the error prompt, so the run goes on past each failure and reports it in the
  // status at the end.
  EXPECT_EQ(r.status, kFailedFileStatus);
  // One failure for each directory below src: empty, sub and sub/deeper.
  EXPECT_EQ(count_of(r.err, "\nERROR: opening source/target failed\nCAUSE: Is a directory\n"), 3u);
  EXPECT_EQ(tree_of(dir / "dst3"), (std::vector<std::string>{"empty/", "sub/", "sub/deeper/"}));
}

TEST_F(FcopyTest, AgeAndExistSelectAgainstTheDestination) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> copied;  // of old.txt (older destination), new.txt (newer), none.txt
  } cases[] = {
      {{}, {"old.txt", "none.txt"}},  // AGE is on at start
      {{"-a"}, {"old.txt", "new.txt", "none.txt"}},
      {{"+e"}, {"old.txt"}},
      {{"+~e", "-a"}, {"none.txt"}},
  };
  // The sources are dated between the two existing destinations, so AGE takes old.txt and leaves
  // new.txt. Everything is written anew each round because the round before may have replaced the
  // destinations.
  for (const Case& c : cases) {
    dir.write("src/old.txt", "source", kNew - 100);
    dir.write("src/new.txt", "source", kNew - 100);
    dir.write("src/none.txt", "source", kNew - 100);
    dir.write("dst/old.txt", "destination", kOld);
    dir.write("dst/new.txt", "destination", kNew);
    // An earlier round may have copied this file, and the case needs it to be absent.
    std::filesystem::remove(dir / "dst/none.txt");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"src/*.txt", "dst/"});
    const RunResult r = run("fcopy", args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"old.txt", "new.txt", "none.txt"}) {
      const bool copied = std::find(c.copied.begin(), c.copied.end(), name) != c.copied.end();
      // Source and destination differ in content, so the content left in dst tells whether the
      // file was copied.
      EXPECT_EQ(dir.read(std::string("dst/") + name) == "source", copied) << name << " " << args[0];
    }
  }
}

TEST_F(FcopyTest, NothingSelectedNamesThePattern) {
  dir.write("a.txt", "a", kOld);
  dir.write("dst/a.txt", "newer", kNew);
  // AGE is on at start and the destination is newer, so the file is not selected. That is no
  // failure: the status stays 0 and the closing line names the pattern instead of giving numbers.
  const RunResult r = run("fcopy", {"*.txt", "dst/"});
  EXPECT_EQ(r.out, "No files like '*.txt' copied\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("dst/a.txt"), "newer");
}

TEST_F(FcopyTest, ListingShowsTheSizeDifference) {
  struct Case {
    std::string destination;  // content of an existing destination; "-" for none
    std::string difference;
  } cases[] = {
      {"-", " (+12.345 bytes)"},
      {std::string(12000, 'd'), " (+345 bytes)"},
      {std::string(12345, 'd'), ""},
      {std::string(13345, 'd'), " (-1.000 bytes)"},
  };
  // The source is newer than any destination written below, so AGE selects it in each case and the
  // sizes alone vary.
  dir.write("src.bin", std::string(12345, 's'), kNew);
  for (const Case& c : cases) {
    // The copy of the round before is still there, and the "-" case needs no destination at all.
    std::filesystem::remove(dir / "dst.bin");
    if (c.destination != "-") dir.write("dst.bin", c.destination, kOld);
    const RunResult r = run("fcopy", {"src.bin", "dst.bin"});
    // Against 12345 bytes, 12000 give +345 and 13345 give -1.000, with a dot between thousands.
    // Equal sizes show no difference at all, not a zero.
    EXPECT_EQ(r.err, listing("12.345", "src.bin", "dst.bin") + c.difference + ", ok\n");
    EXPECT_EQ(dir.read("dst.bin"), std::string(12345, 's'));
  }
}

TEST_F(FcopyTest, RefusesARecursiveCopyIntoItsOwnTree) {
  dir.write("src/a.txt", "a");
  dir.write("src/sub/b.txt", "b");
  // The target is relative to the directory of the link, so link leads to src beside it.
  std::filesystem::create_directory_symlink("src", dir / "link");
  struct Case {
    std::vector<std::string> args;
    std::string pattern;  // the name part of the source, as the closing line shows it
  } cases[] = {
      {{"+r", "src/*.txt", "src/old/"}, "*.txt"},  // by text
      {{"+r", ".", "sub/"}, "."},                  // by real location: "." is the scratch directory
      {{"+r", "src/", "link/old/"}, ""},           // through a link into the source
      {{"+r", "src/", "./src/sub/"}, ""},
  };
  for (const Case& c : cases) {
    const RunResult r = run("fcopy", c.args);
    // The warning is all that appears: the refusal comes before any file is listed.
    EXPECT_EQ(r.err, kCopyWarning) << c.args[1] << " " << c.args[2];
    EXPECT_EQ(r.out, "No files like '" + c.pattern + "' copied\n");
    // A refused recursion has a status of its own, apart from the 4 of a failed file.
    EXPECT_EQ(r.status, 3);
  }
  // The refusal also comes before a destination directory is made: neither src/old nor the sub of
  // the second case may exist.
  EXPECT_FALSE(dir.exists("src/old"));
  EXPECT_FALSE(dir.exists("sub"));
  EXPECT_EQ(tree_of(dir / "src"), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt"}));

  // Without recursion nothing is walked twice: the same names are copied.
  const RunResult flat = run("fcopy", {"src/*.txt", "src/old/"});
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(dir.read("src/old/a.txt"), "a");
}

TEST_F(FcopyTest, FailuresAreReportedWithTheirCause) {
  dir.write("a.txt", "new", kNew);
  dir.write("not-a-dir", "file");
  dir.write("readonly.txt", "keep", kOld);
  ASSERT_EQ(chmod((dir / "readonly.txt").c_str(), 0444), 0);
  // The link itself exists, so it can be selected; opening it is what fails.
  ASSERT_EQ(symlink("missing.txt", (dir / "dangling.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  struct Case {
    std::string source;
    std::string dest;
    std::string report;
  } cases[] = {
      {"dangling.txt", "out.txt",
       listing("0", "dangling.txt", "out.txt") +
           "\nERROR: opening source/target failed\nCAUSE: No such file or directory\n"},
      {"fifo", "out.txt",
       listing("0", "fifo", "out.txt") + "\nERROR: opening source/target failed\nCAUSE: Not a regular file\n"},
      {"a.txt", "not-a-dir/a.txt",
       listing("3", "a.txt", "not-a-dir/a.txt") +
           " (+3 bytes)\nERROR: opening destin/depend failed\nCAUSE: Not a directory\n"},
      {"a.txt", "readonly.txt",
       listing("3", "a.txt", "readonly.txt") +
           " (-1 bytes)\nERROR: opening destin/depend failed\nCAUSE: Permission denied\n"},
  };
  // The table covers both ends of a copy: the first two cases fail at the source, the last two at
  // the destination. The differences follow the sizes: 3 bytes against none give +3, and against
  // the 4 bytes of "keep" -1.
  for (const Case& c : cases) {
    const RunResult r = run("fcopy", {"-b", c.source, c.dest});
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.out, "No files like '" + c.source + "' copied\n");
    EXPECT_EQ(r.status, kFailedFileStatus);
  }
  // A source that cannot be opened must not leave an empty destination behind.
  EXPECT_FALSE(dir.exists("out.txt"));
  EXPECT_EQ(dir.read("not-a-dir"), "file");
  EXPECT_EQ(dir.read("readonly.txt"), "keep");

  // A file copied onto itself is refused before anything is truncated.
  const RunResult self = run("fcopy", {"-a", "-b", "a.txt", "./"});
  EXPECT_NE(self.err.find("\nERROR: opening destin/depend failed\n"), std::string::npos) << self.err;
  EXPECT_EQ(dir.read("a.txt"), "new");
}

TEST_F(FcopyTest, ErrorPromptContinuesAbortsOrRetries) {
  // The first argument selects two files that cannot be opened, the second one of them.
  ASSERT_EQ(symlink("missing", (dir / "gone1.txt").c_str()), 0);
  ASSERT_EQ(symlink("missing", (dir / "gone2.txt").c_str()), 0);
  const std::string failure = "\nERROR: opening source/target failed\nCAUSE: No such file or directory\n";
  const std::string prompt = "Continue, Abort, Retry, enter Shell ? (C/A/R/S) : ";
  // Each C moves on to the next file, so three failures are the full run: gone1 and gone2 for the
  // first argument, gone1 for the second. A at the first file skips gone2 and leaves two; R adds
  // one by trying again. The status is 16 when the last argument is aborted, but 4 when an aborted
  // argument is followed by one that is continued.
  struct Case {
    std::string input;
    std::string replies;  // as echoed, a bell for a key that is no answer; end of input is Abort
    size_t failures;
    int status;
  } cases[] = {
      // A failure that stays failed makes the run end with 4 rather than 0.
      {"ccc", "CCC", 3, kFailedFileStatus},
      {"AC", "AC", 2, kFailedFileStatus},  // Abort ends only its own argument
      {"CCA", "CCA", 3, 16},
      {"RCCC", "RCCC", 4, kFailedFileStatus},  // Retry runs the same file again
      {"xC", "\aCAA", 3, 16},
  };
  for (const Case& c : cases) {
    const RunResult r = run("fcopy", {"+b", "gone*.txt", "o/", "gone1.txt", "o/"}, c.input);
    EXPECT_EQ(count_of(r.err, failure), c.failures) << c.input;
    std::string replies;
    // Collects what stands between each prompt and the end of its line. For "xC" this is a bell
    // and C, then A twice, because the input has ended and each further prompt counts as Abort.
    for (size_t at = r.err.find(prompt); at != std::string::npos; at = r.err.find(prompt, at + 1)) {
      const size_t reply = at + prompt.size();
      replies += r.err.substr(reply, r.err.find('\n', reply) - reply);
    }
    EXPECT_EQ(replies, c.replies) << c.input;
    EXPECT_EQ(r.status, c.status) << c.input;
  }
  // No source could be opened, so the destination directory was not made either.
  EXPECT_FALSE(dir.exists("o"));
}

TEST_F(FcopyTest, InterruptedCopyLeavesNoDestination) {
  // At 96 MiB the copy takes long enough to be met halfway.
  constexpr int64_t kSize = int64_t{96} << 20;
  make_dense(dir / "big.bin", kSize, "END");
  // The second round uses the same names, so it also relies on the first having left no copy.bin.
  for (int signal_number : {SIGINT, SIGTERM}) {
    const InterruptedRun run =
        run_interrupted("fcopy", {"big.bin", "copy.bin"}, dir.path(), dir / "copy.bin", kSize, signal_number);
    // Without this the checks below could pass or fail for a copy that was already complete.
    ASSERT_TRUE(run.caught_mid_copy) << "the copy ended before it could be interrupted";
    // The status is 130 for SIGINT (2) and 143 for SIGTERM (15).
    EXPECT_EQ(run.status, 128 + signal_number) << signal_number;
    EXPECT_FALSE(dir.exists("copy.bin")) << signal_number;
    EXPECT_EQ(file_size(dir / "big.bin"), kSize);
  }
}

TEST_F(FcopyTest, DiskSpaceCheckKeepsTheOldDestination) {
  // Mounting may not be possible where the test runs; the test is then skipped with the reason.
  SmallFileSystem small(dir / "small", 512);
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  // The message names the mount point by its real path, so links in the scratch path have to be
  // resolved.
  const std::string mount = std::filesystem::canonical(dir / "small").string();
  // The filler separates the two messages: 400 KB would fit the empty file system but not what is
  // left of it, while 600 KB exceeds its whole size.
  dir.write("small/filler.bin", std::string(300 * 1024, 'f'));
  dir.write("small/data.bin", "old", kOld);
  struct Case {
    size_t size;
    std::string message;
  } cases[] = {
      {400 * 1024, "Not enough disk space!"},
      {600 * 1024, "File too big for entire disk!"},
  };
  for (const Case& c : cases) {
    dir.write("data.bin", std::string(c.size, 'n'), kNew);
    // The space of the old 3-byte destination is taken off and the rest rounded up to whole KB:
    // (409600 - 3 - 1) / 1024 + 1 = 400, and 600 for the larger file.
    const uint64_t needed = (c.size - 3 - 1) / 1024 + 1;
    const RunResult r = run("fcopy", {"-b", "data.bin", "small/"});
    const std::string size_text = c.size == 400 * 1024 ? "409.600" : "614.400";
    const std::string delta_text = c.size == 400 * 1024 ? "409.597" : "614.397";
    // The free space is read after the run, so the numbers agree only if the refused copy has used
    // none of it.
    EXPECT_EQ(r.err, listing(size_text, "data.bin", "small/data.bin") + " (+" + delta_text +
                         " bytes)\nERROR: " + c.message + "\n       " + mount + ": has " +
                         std::to_string(small.free_kb()) + " KB free, but we need " +
                         std::to_string(needed) + " KB\n");
    EXPECT_EQ(r.status, kFailedFileStatus);
    // The check has to come before the old destination is truncated, or its content would be lost
    // with nothing to replace it.
    EXPECT_EQ(dir.read("small/data.bin"), "old");
  }
}

TEST_F(FcopyTest, CopiesAFileAboveFourGigabytesWhole) {
  // This is 4831838208 bytes, above the 4294967296 that 32 bits can count; a size cut to 32 bits
  // would come out as 536870912.
  constexpr uint64_t kSize = (uint64_t{9} << 30) / 2;  // 4.5 GB
  OtherFileSystemDir memory(dir.path());
  std::string base;
  // Room is needed for both files in full plus 1 GiB to spare, since the copy may fill blocks that
  // the source leaves as holes. The scratch directory is the second choice.
  if (!memory.path().empty() && available_bytes(memory.path()) > 2 * kSize + (uint64_t{1} << 30)) {
    base = memory.path();
  } else if (available_bytes(dir.path()) > 2 * kSize + (uint64_t{1} << 30)) {
    base = dir.path();
  } else {
    GTEST_SKIP() << "not enough free space for two files of 4.5 GB";
  }
  make_sparse(base + "/huge.bin", kSize, "END-OF-FILE");
  RunOptions options;
  options.args = {"huge.bin", "copy.bin"};
  options.cwd = base;
  // Copying this much can take minutes on a slow disk, so the limit is far higher than in the
  // other tests.
  options.timeout_seconds = 600;
  const RunResult r = run_tool("fcopy", options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, listing("4.831.838.208", "huge.bin", "copy.bin") + " (+4.831.838.208 bytes), ok\n");
  EXPECT_EQ(file_size(base + "/copy.bin"), static_cast<int64_t>(kSize));
  // The size alone would not show that the data past 4 GiB arrived; these last 11 bytes do.
  EXPECT_EQ(file_tail(base + "/copy.bin", 11), "END-OF-FILE");
  // The checks above do not end the test when they fail, so these gigabytes are given back in that
  // case too.
  std::filesystem::remove(base + "/huge.bin");
  std::filesystem::remove(base + "/copy.bin");
}

}  // namespace
}  // namespace e2e
