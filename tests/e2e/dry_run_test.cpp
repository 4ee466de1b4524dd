// End-to-end tests of "--dry-run": the four tools that act show every file they would act on,
// with " (dry run)" where the real run writes ", ok", and "would be" in the closing line, and
// change nothing at all; a later source that builds a name an earlier source builds is named
// on its line; the lines are those of the real run, which the preview follows file by file
// (a file an earlier name deleted or moved is not met again, a failure the statuses show is
// reported as the run reports it); the other tools run as usual.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/listing.h"
#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

// Everything a run could change in a tree: each entry's kind, content, times and mode.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st;
    lstat(entry.path().c_str(), &st);
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ino);
    if (entry.is_regular_file()) state += " " + file_tail(entry.path(), 4096);
    entries[fs::relative(entry.path(), root).string()] = state;
  }
  return entries;
}

// Replaces every `from` in `text` by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The text up to the closing statistics (which begin with a count or "No files like").
std::string listing_part(const std::string& text) {
  static const std::regex closing(R"((^|\n)(\d[\d.]* files? and |No files like ))");
  std::smatch match;
  if (!std::regex_search(text, match, closing)) return text;
  return text.substr(0, static_cast<size_t>(match.position(0) + match[1].length()));
}

class DryRunTest : public ToolTest {
 protected:
  // One file per directory and one subdirectory per directory, so that the walk order is
  // fixed; an older "dst/a.bak" that the first file's name meets.
  void write_fixture() {
    dir.write("src/a.txt", "hello", kNew);
    dir.write("src/sub/b.txt", "hi, there", kNew);
    dir.write("src/sub/deep/c.txt", "c", kNew);
    dir.write("dst/a.bak", "old", kOld);
  }
};

TEST_F(DryRunTest, EachToolShowsWhatItWouldDoAndChangesNothing) {
  write_fixture();
  const auto before = snapshot(dir.path());
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    std::string listing;  // on standard error for fmove and fcopy, else on standard output
    std::string closing;
  } cases[] = {
      // CONFIRM is on at start in fmove: it counts as answered Yes.
      {"fmove",
       {"--dry-run", "+r", "src/*.txt", "dst/*.bak"},
       pair_line("5", "src/a.txt", " ==> ", "dst/a.bak") + " (-3 bytes) (dry run)\n" +
           pair_line("9", "src/sub/b.txt", " ==> ", "dst/sub/b.bak") + " (dry run)\n" +
           pair_line("1", "src/sub/deep/c.txt", " ==> ", "dst/sub/deep/c.bak") + " (dry run)\n",
       "3 files and 2 directories with 15 bytes (-3 bytes) would be moved\n"},
      {"fcopy",
       {"+r", "--dry-run", "src/*.txt", "dst/*.bak"},
       pair_line("5", "src/a.txt", " --> ", "dst/a.bak") + " (+2 bytes) (dry run)\n" +
           pair_line("9", "src/sub/b.txt", " --> ", "dst/sub/b.bak") + " (+9 bytes) (dry run)\n" +
           pair_line("1", "src/sub/deep/c.txt", " --> ", "dst/sub/deep/c.bak") +
           " (+1 bytes) (dry run)\n",
       "3 files and 2 directories with 15 bytes (+12 bytes) would be copied\n"},
      // Subdirectories first.
      {"fdel",
       {"--dry-run", "+r", "src/*"},
       size_column("1") + "src/sub/deep/c.txt ==X  (dry run)\n" + size_column("9") +
           pad16("src/sub/b.txt") + " ==X  (dry run)\n" + size_column("5") + pad16("src/a.txt") +
           " ==X  (dry run)\n",
       "3 files and 2 directories with 15 bytes would be deleted\n"},
      {"fexec",
       {"--dry-run", "[rm", "~]", "+r", "src/*"},
       size_column("5") + "src/a.txt (dry run)\n" + size_column("9") + "src/sub/b.txt (dry run)\n" +
           size_column("1") + "src/sub/deep/c.txt (dry run)\n",
       "3 files and 2 directories with 15 bytes would be successfully executed\n"},
  };
  for (const Case& c : cases) {
    // No input: a question would be answered with the end of input, and show.
    const RunResult r = run(c.tool, c.args);
    EXPECT_EQ(r.status, 0) << c.tool << r.err;
    const bool on_error = std::string(c.tool) == "fmove" || std::string(c.tool) == "fcopy";
    EXPECT_EQ(on_error ? r.err : listing_part(r.out), c.listing) << c.tool;
    if (!on_error) {
      EXPECT_EQ(r.err, "") << c.tool;
    }
    const std::string closing = on_error ? r.out : r.out.substr(c.listing.size());
    EXPECT_EQ(first_line(closing), c.closing) << c.tool;
    // The closing statistics end with the disk-usage line: nothing was freed.
    EXPECT_EQ(closing.find("freed"), std::string::npos) << c.tool;
    EXPECT_EQ(snapshot(dir.path()), before) << c.tool;
  }
}

// The lines of a dry run are those of the real run on the same tree, ", ok" in place of
// " (dry run)", whatever order the directories list their files in.
TEST_F(DryRunTest, ItsLinesAreTheRealRunsLines) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    bool on_error;
  } cases[] = {
      {"fmove", {"+r", "src/", "dst/"}, true},
      {"fmove", {"+r", "src/*.txt", "dst/*.bak"}, true},
      {"fcopy", {"+r", "-a", "src/", "dst/"}, true},
      {"fdel", {"+r", "src/*.txt"}, false},
      {"fexec", {"[true]", "+r", "src/"}, false},
  };
  for (const Case& c : cases) {
    for (int d = 0; d < 3; ++d) {
      for (int i = 0; i < 6; ++i) {
        const std::string name = "src/d" + std::to_string(d) + "/f" + std::to_string(i);
        dir.write(name + ".txt", std::string(static_cast<size_t>(i * 11 + d), 'x'), kNew);
        dir.write(name + ".dat", std::string(static_cast<size_t>(i + 3), 'y'), kOld);
      }
    }
    dir.write("dst/d1/f2.txt", "older", kOld);  // replaced
    dir.write("dst/d1/f3.dat", "newer", kNew);  // kept by AGE in fmove, replaced by fcopy -a
    std::vector<std::string> dry_args = {"--dry-run"};
    dry_args.insert(dry_args.end(), c.args.begin(), c.args.end());
    const RunResult dry = run(c.tool, dry_args);
    std::vector<std::string> real_args = {"-c"};
    real_args.insert(real_args.end(), c.args.begin(), c.args.end());
    const RunResult real = run(c.tool, real_args);
    ASSERT_EQ(dry.status, 0) << c.tool << dry.err;
    ASSERT_EQ(real.status, 0) << c.tool << real.err;

    std::string dry_lines = c.on_error ? dry.err : listing_part(dry.out);
    std::string real_lines = c.on_error ? real.err : listing_part(real.out);
    // fexec ends a file's line before the command runs; its ", ok" follows the command's
    // output on a line of its own.
    if (std::string(c.tool) == "fexec") real_lines = replaced(real_lines, "\n, ok\n", ", ok\n");
    EXPECT_GT(dry_lines.size(), 0u) << c.tool;
    EXPECT_EQ(replaced(dry_lines, " (dry run)\n", ", ok\n"), real_lines) << c.tool;
    const std::string dry_closing = first_line(c.on_error ? dry.out : dry.out.substr(listing_part(dry.out).size()));
    const std::string real_closing = first_line(c.on_error ? real.out : real.out.substr(listing_part(real.out).size()));
    EXPECT_EQ(replaced(dry_closing, " would be ", " "), real_closing) << c.tool;
    test_support::remove_tree(dir / "src");
    test_support::remove_tree(dir / "dst");
  }
}

// Two sources that build one name: the later one's line names the earlier one, and meets
// the name as the earlier one leaves it. fmove shows the real run's refusal and counts it as
// failed; fcopy lets AGE and EXIST decide on the copy the earlier source leaves there, whose
// size the later line's difference is taken against.
TEST_F(DryRunTest, ALaterSourceThatBuildsTheSameNameNamesTheEarlierOne) {
  const std::string note = " (dry run: 'a2.txt' already builds this name)";
  dir.write("a1.txt", "one", kNew);
  dir.write("a2.txt", "two", kOld);
  const auto before = snapshot(dir.path());

  const RunResult move = run("fmove", {"--dry-run", "a2.txt", "one.txt", "a1.txt", "one.txt"});
  EXPECT_EQ(move.err, pair_line("3", "a2.txt", " ==> ", "one.txt") + " (dry run)\n" +
                          pair_line("3", "a1.txt", " ==> ", "one.txt") + " (-3 bytes)" + note +
                          "\nERROR: destination was written by this run\nCAUSE: File exists\n");
  EXPECT_EQ(first_line(move.out), "1 file and 0 directories with 3 bytes would be moved\n");
  EXPECT_EQ(move.status, 0);

  const RunResult copy = run("fcopy", {"--dry-run", "a2.txt", "one.txt", "a1.txt", "one.txt"});
  EXPECT_EQ(copy.err, pair_line("3", "a2.txt", " --> ", "one.txt") + " (+3 bytes) (dry run)\n" +
                          pair_line("3", "a1.txt", " --> ", "one.txt") + note + "\n");
  EXPECT_EQ(first_line(copy.out),
            "2 files and 0 directories with 6 bytes (+3 bytes) would be copied\n");
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(snapshot(dir.path()), before);

  // The other way round the older source meets the newer copy, and AGE passes it over.
  const RunResult older = run("fcopy", {"--dry-run", "a1.txt", "one.txt", "a2.txt", "one.txt"});
  EXPECT_EQ(older.err, pair_line("3", "a1.txt", " --> ", "one.txt") + " (+3 bytes) (dry run)\n");
  EXPECT_EQ(first_line(older.out),
            "1 file and 0 directories with 3 bytes (+3 bytes) would be copied\n");
  EXPECT_EQ(snapshot(dir.path()), before);

  // One template in one directory: whichever source the directory lists first is named.
  const RunResult pattern = run("fmove", {"--dry-run", "a?.txt", "one.txt"});
  static const std::regex line(R"((a\d\.txt) +==> )");
  std::vector<std::string> order;
  for (std::sregex_iterator it(pattern.err.begin(), pattern.err.end(), line), end; it != end; ++it) {
    order.push_back((*it)[1]);
  }
  ASSERT_EQ(order.size(), 2u) << pattern.err;
  EXPECT_EQ(pattern.err, pair_line("3", order[0], " ==> ", "one.txt") + " (dry run)\n" +
                             pair_line("3", order[1], " ==> ", "one.txt") + " (-3 bytes) (dry run: '" +
                             order[0] + "' already builds this name)\n" +
                             "ERROR: destination was written by this run\nCAUSE: File exists\n");
  // The real run then refuses exactly the source the preview named.
  const RunResult real = run("fmove", {"-c", "-b", "a?.txt", "one.txt"});
  EXPECT_EQ(real.err, pair_line("3", order[0], " ==> ", "one.txt") + ", ok\n" +
                          pair_line("3", order[1], " ==> ", "one.txt") +
                          " (-3 bytes)\nERROR: destination was written by this run\n"
                          "CAUSE: File exists\n");
  EXPECT_EQ(real.status, kFailedFileStatus);
}

// The tools that change nothing run as usual; flist's print mode starts no print command.
TEST_F(DryRunTest, TheOtherToolsRunAsUsual) {
  dir.write("a.txt", "needle in a file", kOld);
  dir.write("old/a.txt", "needle in a fil", kOld);
  const std::vector<std::vector<std::string>> commands = {
      {"flist", "*.txt"}, {"fcomp", "a.txt", "old/"}, {"ffind", "[needle]", "*.txt"}};
  for (const std::vector<std::string>& command : commands) {
    const std::vector<std::string> args(command.begin() + 1, command.end());
    std::vector<std::string> dry_args = {"--dry-run"};
    dry_args.insert(dry_args.end(), args.begin(), args.end());
    const RunResult usual = run(command[0], args);
    const RunResult dry = run(command[0], dry_args);
    EXPECT_EQ(dry.out, usual.out) << command[0];
    EXPECT_EQ(dry.err, usual.err) << command[0];
    EXPECT_EQ(dry.status, usual.status) << command[0];
    EXPECT_NE(usual.out, "") << command[0];
  }

  const std::string script = dir / "print.sh";
  dir.write("print.sh", "#!/bin/sh\ntouch printed\n");
  chmod(script.c_str(), 0755);
  const RunResult print = run("flist", {"--dry-run", "-j", "+p", "a.txt"}, "", {{"PRINT_CMD", script}});
  EXPECT_EQ(print.err, pair_line("16", "a.txt", " --> ", "stdout with '" + script + "'") +
                           " (dry run)\n" + "1 file and 0 directories with 16 bytes would be printed\n" +
                           print.err.substr(print.err.find("disk usage")));
  EXPECT_EQ(print.status, 0);
  EXPECT_FALSE(dir.exists("printed"));
}

// The disk-space check decides in a preview as in the real run; its report is not followed
// by the error prompt (BREAK is on at start in fcopy), the run goes on, and the preview ends
// with 0: it went through.
TEST_F(DryRunTest, AFileThatWouldFindNoRoomIsReportedWithoutAQuestion) {
  SmallFileSystem small(dir / "small", 512);
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  const std::string mount = fs::canonical(dir / "small").string();
  dir.write("small/filler.bin", std::string(300 * 1024, 'f'));
  dir.write("big.bin", std::string(400 * 1024, 'b'), kNew);
  dir.write("tiny.bin", "t", kNew);
  const auto before = snapshot(dir.path());
  const RunResult r = run("fcopy", {"--dry-run", "big.bin", "small/", "tiny.bin", "small/"});
  EXPECT_EQ(r.err, pair_line("409.600", "big.bin", " --> ", "small/big.bin") +
                       " (+409.600 bytes)\nERROR: Not enough disk space!\n       " + mount +
                       ": has " + std::to_string(small.free_kb()) +
                       " KB free, but we need 400 KB\n" +
                       pair_line("1", "tiny.bin", " --> ", "small/tiny.bin") +
                       " (+1 bytes) (dry run)\n");
  EXPECT_EQ(first_line(r.out), "1 file and 0 directories with 1 byte (+1 byte) would be copied\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(snapshot(dir.path()), before);
}

// Writes `content` to `path` (its directories made) with the modification time `mtime`, and
// clears its write bits when `read_only`.
void put_file(const std::string& path, const std::string& content, int64_t mtime,
              bool read_only = false) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  if (read_only) chmod(path.c_str(), 0444);
}

// A tree of sources in `root`: one file and one subdirectory per directory, so that the walk
// order is fixed, a read-only source, and a destination `destination` holding read-only
// files and directories under names the sources build, as a whole tree or one directory;
// "d" names it in `root`.
void write_tree(const std::string& root, const std::string& destination) {
  put_file(root + "/src/1.txt", "one", kOld);
  put_file(root + "/src/a/2.txt", "two!", kOld);
  put_file(root + "/src/a/x/3.txt", "three", kOld, true);
  put_file(root + "/src/b/4.txt", "four!!", kOld);
  for (const char* at : {"/", "/a/"}) put_file(destination + at + "2.txt", "old", kOld - 10, true);
  for (const char* at : {"/", "/b/"}) fs::create_directories(destination + at + "4.txt");
  if (destination != root + "/d") fs::create_directory_symlink(destination, root + "/d");
}

// The output of a preview as the real run writes it: ", ok" for " (dry run)" and for the note
// on a source that builds a name again (which the refusal of a move's report follows in
// place of ", ok"), "would be " dropped; the disk-usage and freed-space lines, which count
// what a real delete frees, go from both.
std::string as_real(std::string text, bool from_preview) {
  static const std::regex refused(
      R"( \(dry run: '[^']*' already builds this name\)(\nERROR: destination was written))");
  static const std::regex note(R"( \(dry run: '[^']*' already builds this name\)\n)");
  static const std::regex space(R"((disk usage: |at least )[^\n]*\n)");
  if (from_preview) {
    text = std::regex_replace(text, refused, "$1");
    text = std::regex_replace(text, note, ", ok\n");
    text = replaced(replaced(text, " (dry run)\n", ", ok\n"), " would be ", " ");
  }
  return std::regex_replace(text, space, "");
}

struct FollowCase {
  const char* tool;
  std::vector<std::string> args;
};

// Runs each case as a preview in a tree and for real in an identical tree, and expects the
// same output on both streams; the preview changes nothing and ends with 0. Returns what
// the real runs wrote on standard error, for the caller to see which failures they met.
std::string expect_preview_as_run(const std::string& dry_root, const std::string& real_root,
                           const std::vector<FollowCase>& cases,
                           const std::function<void(const std::string&)>& write) {
  std::string real_errors;
  for (const FollowCase& c : cases) {
    std::string what = c.tool;
    for (const std::string& arg : c.args) what += " " + arg;
    write(dry_root);
    write(real_root);
    const auto before = snapshot(dry_root);
    RunOptions dry;
    dry.args = {"--dry-run", "-c"};
    dry.args.insert(dry.args.end(), c.args.begin(), c.args.end());
    dry.cwd = dry_root;
    RunOptions real = dry;
    real.args.erase(real.args.begin());
    real.cwd = real_root;
    const RunResult previewed = run_tool(c.tool, dry);
    const RunResult done = run_tool(c.tool, real);
    EXPECT_NE(previewed.out + previewed.err, "") << what;
    EXPECT_EQ(as_real(previewed.out, true), as_real(done.out, false)) << what;
    EXPECT_EQ(as_real(previewed.err, true), as_real(done.err, false)) << what;
    // The preview itself goes through, whatever it shows the real run meeting.
    EXPECT_EQ(previewed.status, 0) << what;
    EXPECT_EQ(snapshot(dry_root), before) << what;
    test_support::remove_tree(dry_root);
    test_support::remove_tree(real_root);
    real_errors += done.err;
  }
  return real_errors;
}

// Two names that select one file show and count it once; a read-only file shows the real
// delete's report each time a name selects it and is not counted, by their expected text.
TEST_F(DryRunTest, AFileSelectedTwiceShowsOnceAndAReadOnlyOneShowsItsFailure) {
  dir.write("a.txt", "aaa", kOld);
  put_file(dir / "ro/r.txt", "r", kOld, true);
  const auto before = snapshot(dir.path());
  const RunResult r = run("fdel", {"--dry-run", "-c", "*.txt", "a*", "./a.txt", "ro/r.txt", "ro/*"});
  // A failed file's line goes on with the report on standard error.
  const std::string failed = size_column("1") + pad16("ro/r.txt") + " ==X ";
  EXPECT_EQ(r.out.substr(0, r.out.find("disk usage")),
            size_column("3") + pad16("a.txt") + " ==X  (dry run)\n" + failed + failed +
                "1 file and 0 directories with 3 bytes would be deleted\n");
  const std::string report = "\nERROR: erasing source/target failed\nCAUSE: Permission denied\n";
  EXPECT_EQ(r.err, report + report);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(snapshot(dir.path()), before);
}

// The preview follows what the real run has done before each file: names that select one
// file, trees that overlap or are named twice, a later argument that meets what an earlier
// one moved away or built, read-only files, a directory where a file is expected and a file
// where a directory is.
TEST_F(DryRunTest, ThePreviewFollowsWhatTheRunHasDoneBeforeEachFile) {
  const std::string errors = expect_preview_as_run(
      dir / "dry", dir / "real",
      {
          {"fdel", {"src/*.txt", "src/1*", "src/../src/1.txt", "./src/?.txt"}},
          {"fdel", {"+r", "+sID", "src/", "src/"}},
          {"fdel", {"+r", "src/a/", "src/", "src/a/x/*"}},
          {"fmove", {"-b", "src/1.txt", "d/", "src/1.txt", "d/", "src/*.txt", "e/"}},
          {"fmove", {"-b", "+r", "src/a/", "d/", "src/", "d/"}},
          {"fmove", {"-b", "src/1.txt", "e/1.txt", "src/a/2.txt", "e/1.txt"}},
          {"fmove", {"-b", "src/b/4.txt", "d/"}},
          {"fmove", {"-b", "+r", "src/", "d/2.txt/"}},
          {"fcopy", {"-b", "src/1.txt", "d/", "src/1.txt", "d/"}},
          {"fcopy", {"-b", "-a", "src/1.txt", "d/", "./src/1.txt", "d/"}},
          {"fcopy", {"-b", "-a", "+r", "src/a/", "d/", "src/", "d/"}},
          {"fcopy", {"-b", "-a", "src/a/x/3.txt", "e/", "src/1.txt", "e/3.txt"}},
          {"fcopy", {"-b", "src/1.txt", "e/z", "src/a/", "e/z/"}},
      },
      [](const std::string& root) { write_tree(root, root + "/d"); });
  // The cases meet each failure the statuses show.
  for (const char* report : {"ERROR: erasing source/target failed\nCAUSE: Permission denied",
                             "ERROR: moving from source/target failed\nCAUSE: Permission denied",
                             "ERROR: opening destin/depend failed\nCAUSE: Permission denied",
                             "ERROR: opening destin/depend failed\nCAUSE: 'd/b/4.txt' is a directory",
                             "ERROR: opening destin/depend failed\nCAUSE: Not a directory",
                             "ERROR: moving to destin/depend failed\nCAUSE: Not a directory",
                             "ERROR: destination was written by this run"}) {
    EXPECT_NE(errors.find(report), std::string::npos) << report << "\n" << errors;
  }
}

// Across file systems a move copies, then deletes the source: a read-only source is copied
// and stays, a failed file, and the destination's read-only file or directory stops the copy.
TEST_F(DryRunTest, APreviewedMoveAcrossFileSystemsFailsWhereTheRunFails) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  // The sources here, the destination "d" a link to a directory on the other file system.
  const std::string elsewhere = other.path();
  auto write = [&elsewhere](const std::string& root) {
    const std::string destination = elsewhere + "/" + fs::path(root).filename().string();
    test_support::remove_tree(destination);
    write_tree(root, destination);
  };
  const std::string errors = expect_preview_as_run(dir / "dry", dir / "real",
                                                   {{"fmove", {"-b", "+r", "src/", "d/"}},
                                                    {"fmove", {"-b", "-a", "+r", "src/", "d/"}}},
                                                   write);
  for (const char* report : {"ERROR: erasing source/target failed\nCAUSE: Permission denied",
                             "ERROR: opening destin/depend failed\nCAUSE: Permission denied",
                             "ERROR: opening destin/depend failed\nCAUSE: 'd/b/4.txt' is a directory"}) {
    EXPECT_NE(errors.find(report), std::string::npos) << report << "\n" << errors;
  }
}

TEST_F(DryRunTest, TheHelpSaysWhatItDoes) {
  const std::map<std::string, std::string> texts = {
      {"fmove", "already builds\nits destination name"},
      {"fcopy", "already builds\nits destination name"},
      {"fdel", "line, ending in ' (dry run)'; no question is asked"},
      {"fexec", "line, ending in ' (dry run)'; no question is asked"},
      {"flist", "with '+p' it shows each file that would be printed"},
      {"fcomp", "this program changes no file"},
      {"ffind", "this program changes no file"},
  };
  for (const auto& [tool, text] : texts) {
    const RunResult r = run(tool, {"--help"});
    EXPECT_EQ(r.status, 0) << tool;
    EXPECT_NE(r.out.find("'--dry-run' "), std::string::npos) << tool << r.out;
    EXPECT_NE(r.out.find(text), std::string::npos) << tool << r.out;
    const bool previews = tool == "fmove" || tool == "fcopy" || tool == "fdel" || tool == "fexec";
    EXPECT_EQ(r.out.find("gets the run's report and is not\ncounted; the status stays 0.") != std::string::npos,
              previews)
        << tool << r.out;
  }
}

}  // namespace
}  // namespace e2e
