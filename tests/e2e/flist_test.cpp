// flist end to end: listings, statistics, pair mode, date selection and print mode with its
// prompt, run against small trees in a scratch directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e/listing.h"
#include "e2e/pty.h"
#include "e2e/run_tool.h"
#include "tests/support/help_texts.h"

namespace {

// Monday 13 March 2000, 14:05:09 UTC, and the time field flist shows for it.
constexpr int64_t monday = 952956309;
// The listing shows the same clock time as the UTC value above, so these expectations hold when
// the tool runs with a zone offset of zero. The blank at the end belongs to the column: whatever
// comes next follows it directly.
const std::string monday_field = "Mo, 13.03.2000, 14:05:09 ";
// Saturday 1 February 2020, 10:00:00 UTC.
constexpr int64_t saturday = 1580551200;
// A one-digit day is padded with a blank, not a zero, which keeps both time fields 25 characters
// wide and the columns after them aligned.
const std::string saturday_field = "Sa,  1.02.2020, 10:00:00 ";

using e2e::pad16;
using e2e::size_column;

// Expected text depends on the machine in two ways, the drive's cluster size and the scratch
// directory's path. The helpers work out both, so the tests can compare whole outputs instead of
// fragments. usage_line builds on cluster_bytes and grouped; the path print_script returns goes
// both into the environment and into the expected question.
class FlistTest : public e2e::ToolTest {
 protected:
  // Asks the file system that holds the scratch directory, because the closing lines quote that
  // drive's allocation unit and it differs between machines.
  uint64_t cluster_bytes() {
    struct statvfs figures;
    if (statvfs(dir.path().c_str(), &figures) != 0) ADD_FAILURE() << "statvfs";
    return figures.f_frsize;
  }

  // "1.234" style, as the closing lines write numbers.
  static std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value);
    // Dots go in from the right, so an insertion does not shift the places still to come:
    // 4294966784 becomes 4294966.784, then 4294.966.784, then 4.294.966.784. The index is signed
    // because a short number such as 5 starts at -2 and must skip the loop.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
      digits.insert(static_cast<size_t>(at), ".");
    }
    return digits;
  }

  // The disk-usage line for files of the given sizes on the scratch directory's drive.
  std::string usage_line(std::initializer_list<uint64_t> sizes) {
    // Needs at least one size above zero, since the number of clusters is the divisor below.
    const uint64_t unit = cluster_bytes();
    uint64_t bytes = 0;
    uint64_t clusters = 0;
    for (uint64_t size : sizes) {
      bytes += size;
      // Rounds up to whole clusters: with 4096-byte units, 1 and 4096 bytes take one cluster and
      // 4097 take two. An empty file takes none, and it must be left out here because size - 1
      // would wrap around to the largest 64-bit value.
      if (size != 0) clusters += (size - 1) / unit + 1;
    }
    // Hundredths of a percent in whole numbers, rounded down. Sizes 5 and 2 on 4096-byte clusters
    // give 70000 / 8192 = 8, which is written as " 0,08%".
    const uint64_t used = 10000 * bytes / (clusters * unit);
    char text[128];
    std::snprintf(text, sizeof text, "disk usage: %2lu,%02lu%%, cluster size: %s bytes\n",
                  static_cast<unsigned long>(used / 100), static_cast<unsigned long>(used % 100),
                  grouped(unit).c_str());
    return text;
  }

  // A print command that writes each of its arguments in brackets on one line, and fails
  // with `status`.
  std::string print_script(int status = 0) {
    // The script's name ends in .sh so that the tests' *.txt patterns do not pick it up. A further
    // call in the same test overwrites the script, so one exit status is in force at a time.
    const std::string script = dir / "print.sh";
    // The quoted "$@" keeps the arguments as they arrived, and the brackets show where each begins
    // and ends. A name split at a blank would appear as two bracketed pieces.
    dir.write("print.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\necho\nexit " +
                              std::to_string(status) + "\n");
    // The tool starts the script by its path, which needs the execute permission.
    chmod(script.c_str(), 0755);
    return script;
  }
};

// No option is given, so this fixes the starting state: time, size and statistics are on, while
// attributes and the usage percentage are off.
TEST_F(FlistTest, DefaultListingShowsTimeSizeAndStatistics) {
  dir.write("a.txt", "hello", monday);
  const e2e::RunResult r = run("flist", {"*.txt"});
  EXPECT_EQ(r.out, monday_field + size_column("5") + pad16("a.txt") + "\n" +
                       "1 file and 0 directories with 5 bytes listed\n" + usage_line({5}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// With both switched off, the closing statistics go as well as the columns, and the name loses its
// padding. Many tests below use -tj for this short output.
TEST_F(FlistTest, WithoutTalkAndJabberNamesAreBare) {
  dir.write("a.txt", "hello", monday);
  const e2e::RunResult r = run("flist", {"-tj", "*.txt"});
  EXPECT_EQ(r.out, "a.txt\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// An empty selection is a normal result with status 0, not an error. The message quotes the
// pattern.
TEST_F(FlistTest, NothingMatchingSaysSoWithoutUsageLine) {
  dir.write("a.txt", "hello", monday);
  const e2e::RunResult r = run("flist", {"*.xyz"});
  EXPECT_EQ(r.out, "No files like '*.xyz' listed\n");
  EXPECT_EQ(r.status, 0);
}

// Every attribute letter has a fixed place in an 18-character field, and a missing attribute
// leaves a blank there. The expected strings must therefore keep their blanks exactly.
TEST_F(FlistTest, AttributeColumnsForFilesAndDirectories) {
  dir.write("a.txt", std::string(1234, 'x'), monday);
  dir.write("ro.txt", "r", monday);
  // Without write permission the row loses its W; its E is missing too, compared with a.txt.
  chmod((dir / "ro.txt").c_str(), 0444);
  dir.write(".h", "", monday);
  dir.mkdir("sub");
  dir.write("sub/inner", "", monday);  // the directory's own time is set below
  const timespec times[2] = {{saturday, 0}, {saturday, 0}};
  // Has to come after the write of sub/inner, since creating an entry sets the directory's
  // modification time to the present. The array holds the access time first and the modification
  // time second.
  utimensat(AT_FDCWD, (dir / "sub").c_str(), times, 0);

  // A directory named directly is listed itself and not entered: inner does not appear. The
  // closing line counts sub among the 4 files, and its bytes are those of the files alone, 1234 +
  // 1 + 0 = 1235.
  const e2e::RunResult r = run("flist", {"+s", "a.txt", "ro.txt", ".h", "sub"});
  EXPECT_EQ(r.out, monday_field + size_column("1.234") + "AC E   NO RS  W   " + pad16("a.txt") + "\n" +
                       monday_field + size_column("1") + "AC     NO RS      " + pad16("ro.txt") + "\n" +
                       monday_field + size_column("0") + " C EH MNO   T W   " + pad16(".h") + "\n" +
                       saturday_field + "directory      " + " CDE    OPRS  W   " + pad16("sub") + "\n" +
                       "4 files and 0 directories with 1.235 bytes listed\n" + usage_line({1234, 1}));
  EXPECT_EQ(r.status, 0);
}

// The parameter is read as hexadecimal, 0x200 = 512, and also replaces the drive's figure in the
// closing line. That is why the whole expectation can be literal here, without usage_line.
TEST_F(FlistTest, UsageWithAGivenClusterSizeReplacesTheMeasuredOne) {
  dir.write("a.txt", std::string(3000, 'x'), monday);
  const e2e::RunResult r = run("flist", {"+u0x200", "a.txt"});
  // 3000 bytes in six clusters of 512 bytes: 97% of the allocated space.
  EXPECT_EQ(r.out, monday_field + size_column("3.000") + " 97% " + pad16("a.txt") + "\n" +
                       "1 file and 0 directories with 3.000 bytes listed\n" +
                       "disk usage: 97,65%, cluster size: 512 bytes\n");
}

TEST_F(FlistTest, UsageWithoutASizeTakesTheDrivesClusterSize) {
  dir.write("a.txt", std::string(3000, 'x'), monday);
  dir.write("b.txt", "", monday);
  const uint64_t unit = cluster_bytes();
  // Switching T off removes the size column, so the percentage follows the time directly. The
  // statistics stay because J is still on.
  const e2e::RunResult r = run("flist", {"-t", "+u", "a.txt", "b.txt"});
  char percent[16];
  // Same rounding as usage_line but in whole percent: on 4096-byte clusters 300000 / 4096 gives
  // 73, shown as " 73% ". The empty b.txt is expected to show 0%.
  std::snprintf(percent, sizeof percent, "%3lu%% ",
                static_cast<unsigned long>(100 * 3000 / (((3000 - 1) / unit + 1) * unit)));
  EXPECT_EQ(r.out, monday_field + percent + pad16("a.txt") + "\n" + monday_field + "  0% " +
                       pad16("b.txt") + "\n" + "2 files and 0 directories with 3.000 bytes listed\n" +
                       usage_line({3000, 0}));
}

TEST_F(FlistTest, RecursionListsSubdirectoriesAfterTheirParent) {
  dir.write("a.txt", "hello", monday);
  dir.write("sub/b.txt", "hi", monday);
  dir.write("sub/c.dat", "no", monday);
  // The pattern applies to names in every directory entered, so c.dat stays out. The directory sub
  // is entered and counted although its own name does not match and it gets no line. J is off, but
  // T alone still brings the statistics.
  const e2e::RunResult r = run("flist", {"-j", "+r", "*.txt"});
  EXPECT_EQ(r.out, size_column("5") + pad16("a.txt") + "\n" + size_column("2") + pad16("sub/b.txt") +
                       "\n" + "2 files and 1 directory with 7 bytes listed\n" + usage_line({5, 2}));
}

TEST_F(FlistTest, ClosingLineNamesThePatternOfTheLastArgument) {
  dir.write("a.txt", "hello", monday);
  const e2e::RunResult r = run("flist", {"-tj", "a.txt", "*.none"});
  EXPECT_EQ(r.out, "a.txt\n");
  // Both arguments select nothing, and the message names the second. Its directory part x/ is cut
  // off and the braces stay as typed.
  const e2e::RunResult talk = run("flist", {"-j", "*.none", "x/*.{c,h}"});
  EXPECT_EQ(talk.out, "No files like '*.{c,h}' listed\n");
}

TEST_F(FlistTest, AgePairsShowTheSecondNameAndTheSizeDifference) {
  dir.write("a.txt", "hello", saturday);
  dir.write("old/a.txt", "he", monday);
  dir.write("b.txt", "newer dependency", monday);
  dir.write("old/b.txt", "x", saturday);
  // Arguments go in pairs of source and counterpart, and a counterpart ending in a slash takes the
  // source's name: a.txt is compared with old/a.txt. Only a.txt is newer than its partner, so
  // b.txt is missing from both the listing and the totals. The difference is source minus
  // counterpart, 5 - 2 = +3.
  const e2e::RunResult r = run("flist", {"-j", "+a", "a.txt", "old/", "b.txt", "old/"});
  EXPECT_EQ(r.out, size_column("5") + pad16("a.txt") + " - " + pad16("old/a.txt") + " (+3 bytes)\n" +
                       "1 file and 0 directories with 5 bytes (+3 bytes) listed\n" + usage_line({5}));
}

TEST_F(FlistTest, ExistPairsWithAMissingOrSmallerOrEqualSecond) {
  dir.write("a.txt", "hello", monday);
  dir.write("b.txt", "hi", monday);
  dir.write("other/a.bak", "hello world", monday);
  dir.write("other/b.bak", "hi", monday);
  // The * in the second template is filled from the source's name, so a.txt is paired with
  // other/a.bak. Here 5 - 11 = -6, while the equal pair 2 - 2 shows no difference at all; the
  // total is -6 + 0.
  const e2e::RunResult r = run("flist", {"-j", "+e", "a.txt", "other/*.bak", "b.txt", "other/*.bak"});
  EXPECT_EQ(r.out, size_column("5") + pad16("a.txt") + " - " + pad16("other/a.bak") + " (-6 bytes)\n" +
                       size_column("2") + pad16("b.txt") + " - " + pad16("other/b.bak") + "\n" +
                       "2 files and 0 directories with 7 bytes (-6 bytes) listed\n" + usage_line({5, 2}));
  // Inverse: only sources without a counterpart.
  dir.write("c.txt", "abc", monday);
  // other/ holds no c.bak, so c.txt is the one source left when the test is turned round.
  const e2e::RunResult inverse = run("flist", {"-tj", "+~e", "*.txt", "other/*.bak"});
  EXPECT_EQ(inverse.out, "c.txt\n");
}

TEST_F(FlistTest, DateOptionsSelectByModificationTime) {
  dir.write("old.txt", "o", monday);
  dir.write("new.txt", "n", saturday);
  // The limit 01.01.2010 lies between the two files, so each option must pick exactly one and its
  // inverse the other. The case with 23:59 still finds the file written at 10:00: option D
  // compares the day and not the time.
  struct Case {
    const char* option;
    const char* out;
  } cases[] = {
      {"+y01.01.2010", "new.txt\n"},
      {"+o01.01.2010", "old.txt\n"},
      {"+d13.03.2000", "old.txt\n"},
      {"+d01.02.2020,23:59", "new.txt\n"},
      {"+d01.02.20", "new.txt\n"},  // a two-digit year below 70 is one of the 2000s
      {"+~y01.01.2010", "old.txt\n"},
      {"+~o01.01.2010", "new.txt\n"},
  };
  for (const Case& c : cases) {
    const e2e::RunResult r = run("flist", {"-tj", c.option, "*.txt"});
    EXPECT_EQ(r.out, c.out) << c.option;
    EXPECT_EQ(r.status, 0) << c.option;
  }
}

TEST_F(FlistTest, PrintModeAsksAndPrintsThroughThePrintCommand) {
  // The name holds a percent sign, a semicolon and blanks. It must reach the command as one
  // unchanged argument, neither split nor interpreted by a shell or a format string.
  dir.write("50% a;b c.txt", "x", monday);
  const std::string script = print_script();
  const e2e::RunResult r = run("flist", {"-j", "+p", "*.txt"}, "y", {{"PRINT_CMD", script}});
  // Standard output carries just what the print command writes, so it can be piped on. Listing,
  // question and statistics go to standard error.
  EXPECT_EQ(r.out, "[50% a;b c.txt]\n");
  EXPECT_EQ(r.err, size_column("1") + "50% a;b c.txt\n" + "print to stdout with '" + script +
                       "' ? (Yes/No/Ed/Sh/Ab) : Y, ok\n" +
                       "1 file and 0 directories with 1 byte printed\n" + usage_line({1}));
  EXPECT_EQ(r.status, 0);
}

TEST_F(FlistTest, PrintModeWithoutConfirmListsOnStandardError) {
  dir.write("a.txt", "x", monday);
  const std::string script = print_script();
  // C is off here, so the run needs no input. The name is padded and the result follows on the
  // same line, whereas the question starts a new line after the bare name.
  const e2e::RunResult r = run("flist", {"-jc", "+p", "a.txt"}, "", {{"PRINT_CMD", script}});
  EXPECT_EQ(r.out, "[a.txt]\n");
  EXPECT_EQ(r.err, size_column("1") + pad16("a.txt") + " --> stdout with '" + script + "', ok\n" +
                       "1 file and 0 directories with 1 byte printed\n" + usage_line({1}));
}

TEST_F(FlistTest, PrintPromptKeys) {
  dir.write("a.txt", "x", monday);
  const std::string script = print_script();
  const std::string question = "print to stdout with '" + script + "' ? (Yes/No/Ed/Sh/Ab) : ";
  // The editor is the same script as the print command, so each start of either one leaves one
  // [a.txt] on standard output.
  const std::map<std::string, std::string> env = {{"PRINT_CMD", script}, {"EDITOR", script}};

  // No: nothing printed, nothing counted.
  e2e::RunResult r = run("flist", {"-tj", "+p", "a.txt"}, "n", env);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "a.txt\n" + question + "N\n");
  EXPECT_EQ(r.status, 0);

  // Wrong keys ring the bell; Ed opens the editor on the file and asks again.
  r = run("flist", {"-tj", "+p", "a.txt"}, "xeY", env);
  EXPECT_EQ(r.out, "[a.txt]\n[a.txt]\n");
  EXPECT_EQ(r.err, "a.txt\n" + question + "\aE\n" + "a.txt\n" + question + "Y");
  EXPECT_EQ(r.status, 0);

  // Ab ends the run at once: status 9, no statistics.
  r = run("flist", {"+p", "a.txt"}, "a", env);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, monday_field + size_column("1") + "a.txt\n" + question + "A\n");
  EXPECT_EQ(r.status, 9);

  // A closed input answers Ab instead of spinning.
  r = run("flist", {"+p", "a.txt"}, "", env);
  EXPECT_EQ(r.err, monday_field + size_column("1") + "a.txt\n" + question + "A\n");
  EXPECT_EQ(r.status, 9);
}

TEST_F(FlistTest, PrintAndPairModeOffersDiffWithThePrintCommandsName) {
  dir.write("a.txt", "x", monday);
  dir.write("old/a.txt", "xyz", monday);
  const std::string script = print_script();
  // P and E share one argument. The key d starts the diff command, then the question returns and n
  // ends it.
  const e2e::RunResult r = run("flist", {"-tj", "+pe", "a.txt", "old/"}, "dn",
                               {{"PRINT_CMD", script}, {"DIFF_CMD", script}});
  // The second file handed to diff is the print command's name, not old/a.txt.
  EXPECT_EQ(r.out, "[-bB][a.txt][" + script + "]\n");
  // Pairing adds Df to the choices and the size difference to the question: 1 - 3 = -2.
  const std::string question = "print to stdout with '" + script + "' (-2) ? (Yes/No/Ed/Sh/Df/Ab) : ";
  EXPECT_EQ(r.err, "a.txt\n" + question + "D\n" + "a.txt\n" + question + "N\n");
}

TEST_F(FlistTest, FailingPrintIsReportedAndNotCounted) {
  dir.write("a.txt", "x", monday);
  const std::string script = print_script(3);
  const e2e::RunResult r = run("flist", {"-j", "-c", "+p", "a.txt"}, "", {{"PRINT_CMD", script}});
  EXPECT_EQ(r.out, "[a.txt]\n");
  // rfind with position 0 tests for a prefix. The comparison stops at "CAUSE: " because the text
  // after it is not fixed here. The prefix also shows that no ", ok" follows the command when it
  // fails.
  EXPECT_EQ(r.err.rfind(size_column("1") + pad16("a.txt") + " --> stdout with '" + script + "'" +
                            "\nERROR: executing process failed\nCAUSE: ",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("\nNo files like 'a.txt' printed\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, e2e::kFailedFileStatus);
}

TEST_F(FlistTest, RetryAfterAFailedPrintRunsItAgain) {
  dir.write("a.txt", "x", monday);
  // Fails on its first run, succeeds on the second.
  const std::string script = dir / "flaky.sh";
  // The script remembers its first run through a marker file beside itself, named after $0. That
  // first run prints nothing, so the expected output has a single [a.txt].
  dir.write("flaky.sh", "#!/bin/sh\nif [ -e \"$0.ran\" ]; then echo \"[$1]\"; exit 0; fi\n"
                        ": > \"$0.ran\"; exit 1\n");
  chmod(script.c_str(), 0755);
  // B makes a failure stop at a prompt. The keys are y to print, r to retry, and y once more,
  // because a retry goes back to the question instead of starting the command directly.
  const e2e::RunResult r = run("flist", {"-tj", "+pb", "a.txt"}, "yry", {{"PRINT_CMD", script}});
  EXPECT_EQ(r.out, "[a.txt]\n");
  const std::string question = "print to stdout with '" + script + "' ? (Yes/No/Ed/Sh/Ab) : ";
  const std::string prompt = "Continue, Abort, Retry, enter Shell ? (C/A/R/S) : ";
  // Splits the text around the cause, whose wording is left open: what precedes it and what
  // follows its line are each compared in full. The assertion keeps substr from working with npos.
  const size_t cause = r.err.find("CAUSE: ");
  ASSERT_NE(cause, std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(0, cause), "a.txt\n" + question + "Y\nERROR: executing process failed\n");
  EXPECT_EQ(r.err.substr(r.err.find('\n', cause) + 1), prompt + "R\n" + "a.txt\n" + question + "Y");
  // A file that succeeds on retry leaves no trace of the failure in the exit status.
  EXPECT_EQ(r.status, 0);
}

TEST_F(FlistTest, AbortAtTheErrorPromptEndsOnlyThatArgument) {
  dir.write("a.txt", "x", monday);
  dir.write("b.txt", "y", monday);
  const std::string script = dir / "fail-a.sh";
  // Fails for a.txt alone, so the output for b.txt proves that the run went on after the abort.
  dir.write("fail-a.sh", "#!/bin/sh\ncase \"$1\" in a.txt) exit 1;; esac\necho \"[$1]\"\n");
  chmod(script.c_str(), 0755);
  // Typed, and given by a closed input.
  for (const std::string input : {"a", ""}) {
    const e2e::RunResult r =
        run("flist", {"-j", "-c", "+pb", "a.txt", "b.txt"}, input, {{"PRINT_CMD", script}});
    EXPECT_EQ(r.out, "[b.txt]\n");
    EXPECT_NE(r.err.find("Continue, Abort, Retry, enter Shell ? (C/A/R/S) : A\n"), std::string::npos)
        << r.err;
    // The file that failed is left out of the count, yet the exit status still reports it.
    EXPECT_NE(r.err.find("1 file and 0 directories with 1 byte printed\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, e2e::kFailedFileStatus);
  }
}

TEST_F(FlistTest, PrintCommandThatCannotBeStarted) {
  dir.write("a.txt", "x", monday);
  // No program of this name is expected on the search path, so the start itself fails, unlike a
  // command that runs and returns an error. Only the fixed parts of the report are checked.
  const e2e::RunResult r =
      run("flist", {"-tj", "-c", "+p", "a.txt"}, "", {{"PRINT_CMD", "no-such-print-command"}});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("  Couldn't execute print 'no-such-print-command"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DOS: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nERROR: executing process failed\nCAUSE: "), std::string::npos) << r.err;
  EXPECT_EQ(r.status, e2e::kFailedFileStatus);
}

TEST_F(FlistTest, HelpIsShownAndLeftWithEscape) {
  // p opens the page of option P and the escape byte leaves the help. All of it is written to
  // standard error, and leaving this way counts as success.
  const e2e::RunResult r = run("flist", {"/?"}, "p\x1b");
  EXPECT_NE(r.err.find("FList, (V) " + e2e::suite_version("flist") + "\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("COMMAND LINE SYNTAX: [+[~]p|-p|!p]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Quit\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  // A closed input leaves the help as ESC does.
  const e2e::RunResult closed = run("flist", {"+h"});
  EXPECT_NE(closed.err.find("Quit\n"), std::string::npos) << closed.err;
  EXPECT_EQ(closed.status, 0);
}

// Short names for expected texts shared through the support header, so their wording is kept in
// one place.
const std::string& help_first_prompt = test_support::help_first_prompt;
const std::string& help_short_prompt = test_support::help_short_prompt;
const std::string& pager_prompt = test_support::help_pager_prompt;
const std::string& pager_eraser = test_support::help_pager_eraser;

// The cleared screen of the help: banner, flist's options with their marks, first prompt.
// `marks` gives the marks that differ from flist's start with HELP on.
std::string help_menu(const std::map<char, std::string>& marks = {}) {
  const std::string date = "[dd.mm.[[yy]yy][,hh:mm[:ss]]";
  // An array rather than a map, because its order is the order expected on the screen.
  const std::pair<char, std::string> lines[] = {
      {'a', "-- check, if destin/dependency younger than source/target. INVERSE: if not"},
      {'b', "-- break, if an error occures"},
      {'c', "-- confirm execution"},
      {'d', date},
      {'e', "-- execute, if destin/dependency existing. INVERSE: if not existing"},
      {'h', "-- help with program and options"},
      {'j', "-- show file time, file date and trailing statistics"},
      {'l', "<level>"},
      {'o', date},
      {'p', "-- print listed files"},
      {'r', "-- recursive descending into subdirectories"},
      {'s', "[A|D|H|M|N|R|T|V|W|Y]* -- special file attributes"},
      {'t', "-- show file size and trailing statistics"},
      {'u', "[cluster_size]"},
      {'y', date},
      {'z', date},
  };
  std::string menu =
      "FList, (V) " + e2e::suite_version("flist") + "\n\nSyntax: FList [<option>]* [@<command_line_include_file>] [<wild_path_name>]*\n"
      "\noption: parameters -- meaning\n\n";
  for (const auto& [letter, text] : lines) {
    const auto changed = marks.find(letter);
    // Options c, h, j and t start switched on, the others off.
    std::string mark = std::string("chjt").find(letter) != std::string::npos ? "+ " : "- ";
    if (changed != marks.end()) mark = changed->second;
    menu += mark + letter + ": " + text + "\n";
  }
  return menu + help_first_prompt;
}

TEST_F(FlistTest, HelpShowsOptionPagesAndGeneralTextsExactly) {
  // A page begins with the key that opened it, shown as a capital even when typed in lower case.
  const std::string recursive_page =
      "R\n\n\nCOMMAND LINE SYNTAX: [+[~]r|-r|!r]\n\n"
      "DESCRIPTION: recursive descending into subdirectories\n\n\n";
  const std::string attribute_page =
      "S\n\n\nCOMMAND LINE SYNTAX: +[~]s[A|D|H|M|N|R|T|V|W|Y]* -- special file attributes\n\n"
      "DESCRIPTION: execute, if source/target attributes match, show file attributes\n\n"
      "\tA : DOS ACCESSED \t\tR :     READABLE    \n\tD : DOS DIRECTORY\t\tT :     TRUNCATED   \n"
      "\tH : DOS HIDDEN   \t\tV : DOS VOLUME LABEL\n\tM :     MARKED   \t\tW :     WRITABLE    \n"
      "\tN : DOS NORMAL   \t\tY : DOS SYSTEM FILE \n"
      "\tI :     INVERSE : find files with attribute(s) not set.\n\n";
  // The three texts behind F2, one for each continuing key. Between them the pager asks again;
  // after the last one the short prompt appears instead.
  const std::string option_texts[] = {
      "Option switches:\n\n"
      "+<option> : activate option, add level\n"
      "+~<option>: activate inverse option\n"
      "-<option> : deactivate option, subtract level\n"
      "!<option> : toggle option active state, set level\n",
      "Options A and E need a second file name template or assume destin/dependency\n"
      "is a file in the current working directory with the same name as the source/\n"
      "target file. This includes that part of the source path we have gone down to\n"
      "when option R has been set.\n",
      "No environment variable sets options: they come from the command line and its\n"
      "include files only.\n",
  };
  // r and S: two option pages. F1 (ESC O P) and Space: flist's own page. F1 (ESC [ 1 1 ~) and
  // x: back to the menu, the x dropped. F2 with Space, Enter and a line feed: its three texts,
  // each after the pager's prompt. ESC: the end.
  const e2e::RunResult r = run("flist", {"/?"}, "rS\033OP \033[11~x\033OQ \r\n\033");
  // The complete transcript is compared, so an extra redraw or a missing erasure fails the test.
  // The pager's prompt is erased when a key continues; when x leaves the pager, the prompt stays
  // and the menu is drawn after it.
  EXPECT_EQ(r.err, help_menu() + recursive_page + help_short_prompt + attribute_page + help_short_prompt +
                       "F1\n\n" + pager_prompt + pager_eraser + "List and/or print files\n" +
                       help_short_prompt + "F1\n\n" + pager_prompt + help_menu() + "F2\n\n" +
                       pager_prompt + pager_eraser + option_texts[0] + "\n" + pager_prompt +
                       pager_eraser + option_texts[1] + "\n" + pager_prompt + pager_eraser +
                       option_texts[2] + "\n" + help_short_prompt + "Quit\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FlistTest, HelpMarksTheCommandLinesOptionsAndEndsWithTheInput) {
  dir.write("a.txt", "x");
  // In the F4 case the end of input is answered twice: the pager goes back to the menu, and the
  // menu then quits. In the last case q and the arrow each add one redraw, which makes three menus
  // with the first.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } cases[] = {
      // Options after "/?" count as well; names are not worked on.
      {{"-t", "/?", "+~y", "a.txt"}, "\033", help_menu({{'t', "- "}, {'y', "+~"}}) + "Quit\n"},
      {{"+h"}, "", help_menu() + "Quit\n"},
      // The end of input answers ESC at the menu and at the pager.
      {{"/?"}, "p", help_menu() +
                        "P\n\n\nCOMMAND LINE SYNTAX: [+[~]p|-p|!p]\n\n"
                        "DESCRIPTION: print listed files\n\n\n" +
                        help_short_prompt + "Quit\n"},
      {{"/?"}, "\033OS", help_menu() + "F4\n\n" + pager_prompt + help_menu() + "Quit\n"},
      // Letters that flist does not list, and arrows, redraw the menu.
      {{"/?"}, "q\033[A", help_menu() + help_menu() + help_menu() + "Quit\n"},
  };
  for (const auto& c : cases) {
    const e2e::RunResult r = run("flist", c.args, c.input);
    EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.input;
    // Empty output also shows that a.txt, named in the first case, was not listed.
    EXPECT_EQ(r.out, "") << c.args[0] << " " << c.input;
    EXPECT_EQ(r.status, 0) << c.args[0] << " " << c.input;
  }
}

TEST_F(FlistTest, BadInputHasItsDefinedOutcome) {
  dir.write("a.txt", "x", monday);
  const std::string line = monday_field + size_column("1") + pad16("a.txt") + "\n";
  // The result of a run in which a.txt is listed once and the other name adds nothing, neither a
  // line nor a message.
  const std::string one_listed = line + "1 file and 0 directories with 1 byte listed\n" +
                                 usage_line({1});
  // Status 2 goes with a command line that is refused before any listing; names that select
  // nothing leave it at 0. For the empty name, a.txt is found by the walk and again by its own
  // name, hence two lines and 2 bytes. For -512 the size becomes 4294967296 - 512 = 4294966784,
  // and one byte of that rounds down to 0,00%.
  const struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      // A letter that is no option refuses the run.
      {{"+x", "*.txt"}, "", "ERROR: unknown option '+x'\n", 2},
      // A date that cannot be read refuses the run: the option would stay on with its old
      // value.
      {{"+d12.3", "*.txt"}, "",
       "ERROR: invalid parameter '+d12.3' of option D\nCAUSE: a date is written dd.mm.yyyy or "
       "yyyy-mm-dd, a time hh:mm[:ss]\n",
       2},
      // A day past the end of its month runs on: a valid date.
      {{"+d99.99.99", "*.txt"}, "No files like '*.txt' listed\n", "", 0},
      {{"+y12.3", "*.txt"}, "",
       "ERROR: invalid parameter '+y12.3' of option Y\nCAUSE: a date is written dd.mm.yyyy or "
       "yyyy-mm-dd, a time hh:mm[:ss]\n",
       2},
      // Malformed patterns, missing directories and a file taken for a directory select
      // nothing, silently; the other name still lists its file.
      {{"[a", "*.txt"}, one_listed, "", 0},
      {{"*.{txt", "a.txt"}, one_listed, "", 0},
      {{"missing/", "a.txt"}, one_listed, "", 0},
      {{"missing/*.txt", "a.txt"}, one_listed, "", 0},
      {{"a.txt/x", "a.txt"}, one_listed, "", 0},
      {{"+r", "sub*/", "a.txt"}, one_listed, "", 0},
      // The empty name walks the current directory.
      {{"", "a.txt"},
       line + line + "2 files and 0 directories with 2 bytes listed\n" + usage_line({1, 1}), "",
       0},
      // A negative cluster size wraps around in 32 bits.
      {{"+u-512", "a.txt"},
       monday_field + size_column("1") + "  0% " + pad16("a.txt") + "\n" +
           "1 file and 0 directories with 1 byte listed\n" +
           "disk usage:  0,00%, cluster size: 4.294.966.784 bytes\n",
       "", 0},
      // Paired with itself, a file is never older than its counterpart.
      {{"+ea", "a.txt"}, "No files like 'a.txt' listed\n", "", 0},
      // S alone selects and shows everything; a parameter without an attribute letter
      // refuses the run.
      {{"+s", "a.txt"},
       monday_field + size_column("1") + "AC E   NO RS  W   " + pad16("a.txt") + "\n" +
           "1 file and 0 directories with 1 byte listed\n" + usage_line({1}),
       "", 0},
      {{"+s~", "a.txt"}, "", "ERROR: invalid parameter '+s~' of option S\n", 2},
      // A level past the 32-bit range is held to it.
      {{"+l99999999999", "a.txt"}, one_listed, "", 0},
      // An include file that cannot be read ends the run before anything is listed.
      {{"@missing.lst", "a.txt"}, "",
       "ERROR: cannot read include file 'missing.lst'\nCAUSE: No such file or directory\n", 2},
  };
  for (const Case& c : cases) {
    const e2e::RunResult r = run("flist", c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    // Compared in full, so an empty expectation also checks that nothing was reported.
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
}

TEST_F(FlistTest, OnATerminalNamesAreMadeSafeAndAbRestoresTheTerminal) {
  // The byte C4 announces a two-byte UTF-8 sequence, but the dot after it cannot continue one, so
  // the name is not valid UTF-8.
  dir.write("a\x01\xC4.txt", "x", monday);
  e2e::PtyProgram program("flist", {"-j", "+p", "*.txt"}, dir.path(), {{"PRINT_CMD", "true"}});
  ASSERT_TRUE(program.wait_for("? (Yes/No/Ed/Sh/Ab) : ")) << program.output();
  // The key is sent once raw mode is on; sent earlier, the terminal could echo it and disturb the
  // output checked below.
  ASSERT_TRUE(program.wait_for_raw_mode());
  program.type("a");
  EXPECT_EQ(program.wait_exit(), 9);
  // A control character shows as "?", a byte that is no UTF-8 as its Latin-1 character.
  EXPECT_NE(program.output().find(size_column("1") + "a?\xC3\x84.txt\r\n"), std::string::npos)
      << program.output();
  // The capital A directly after the question shows that the typed a was not echoed.
  EXPECT_NE(program.output().find("Ab) : A\r\n"), std::string::npos) << program.output();
  EXPECT_TRUE(e2e::same_settings(program.settings(), program.initial_settings()));
}

}  // namespace
