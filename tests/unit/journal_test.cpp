/*
 * Drives the journal writer in a scratch home folder and checks what is left on disk, both through
 * the reading functions and as raw bytes, modes and file names. A run goes through begin, record
 * and end in that order, and the writer's id then leads read_run to the file. Some tests cut or
 * damage that file or kill the writing process, to pin down which records a reader may still
 * report. The listing, lookup and pruning tests work on several journals in one folder, so they
 * also fix how runs are ordered and told apart.
 */
#include "core/services/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/platform/private_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/scratch_home.h"

namespace fcore {
namespace {

class JournalTest : public ::testing::Test {
 protected:
  // Holds while XDG_STATE_HOME is unset; the test that sets the variable checks its own path
  // instead.
  std::string folder() const { return home.path() + "/.local/state/fsuite"; }
  // A folder that cannot be opened gives an empty list, just like an empty one. Where the
  // difference matters, ask dir.exists.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    FileHandle handle = open_private_folder(folder(), false);
    if (handle) folder_names(handle, names);
    return names;
  }
  // Gives an empty string unless there is exactly one file, so a stray second journal makes the
  // caller's next file operation fail instead of picking one at random.
  std::string only_file() const {
    const std::vector<std::string> names = files();
    return names.size() == 1 ? folder() + "/" + names[0] : std::string();
  }

  // The mark is the same for each record except for the inode, which lets a test tell two moves
  // apart after reading them back.
  static ChangeRecord move(const std::string& from, const std::string& to, uint64_t inode) {
    ChangeRecord change;
    change.kind = ChangeKind::move;
    change.path = from;
    change.to = to;
    change.mark.device = 42;
    change.mark.inode = inode;
    change.mark.size = 7;
    change.mark.modify_time = {1700000000, 123456789};
    return change;
  }

  // Must stay declared before home, which is built from it; members are destroyed in reverse
  // order, so home also goes first.
  test_support::ScratchDir dir;
  ScratchHome home{dir};
};

// Names with every byte a name may hold come back exactly; so do all the fields.
TEST_F(JournalTest, ARunIsReadBackAsItWasWritten) {
  // Newline, tab and space could be taken for separators, and a literal %41 would come back as A
  // if percent escapes were decoded without the sign itself being escaped. The bytes after "sp"
  // include a lone 0xFF, which is not valid UTF-8, and control characters.
  const std::string odd = "new\nline\ttab %41 sp\xFF\xC3\xA4\x01\x7F\\";
  JournalWriter writer;
  ASSERT_EQ(writer.begin("fmove", {"fmove", "-c", "*.JPG", odd}, "/projects dir"),
            JournalResult::done);
  writer.record(move("a.JPG", "a.jpg", 1));
  // An absolute source stays as it is, while the leading ./ of the target is dropped when the
  // run's directory is put in front: ./NAME.2 comes back as /projects dir/NAME.2.
  writer.record(move("/abs/" + odd, "./" + odd + ".2", 2));
  ChangeRecord copy;
  copy.kind = ChangeKind::copy;
  copy.path = "/d/report.jpg";
  copy.mark = {7, 8, 9, {10, 11}, 0640};
  copy.replaced = Replaced::trashed;
  copy.trash = "/users/u/.local/share/Trash";
  copy.trash_name = "report.2.jpg";
  writer.record(copy);
  ChangeRecord removed;
  removed.kind = ChangeKind::remove_folder;
  removed.path = "/d/empty";
  removed.mark.mode = 0750;
  writer.record(removed);
  ASSERT_EQ(writer.end(), JournalResult::done);

  JournalRun run;
  ASSERT_EQ(read_run(writer.id(), run), 0);
  EXPECT_EQ(run.header.id, writer.id());
  EXPECT_EQ(run.header.tool, "fmove");
  EXPECT_EQ(run.header.directory, "/projects dir");
  EXPECT_EQ(run.header.arguments, (std::vector<std::string>{"fmove", "-c", "*.JPG", odd}));
  // The clock moves on between begin and this check, so a few seconds of difference are allowed.
  EXPECT_LE(std::abs(run.header.started - static_cast<int64_t>(time(nullptr))), 5);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.torn, 0u);
  ASSERT_EQ(run.changes.size(), 4u);
  EXPECT_EQ(run.changes[0].path, "/projects dir/a.JPG") << "a relative name is the run's directory's";
  EXPECT_EQ(run.changes[0].to, "/projects dir/a.jpg");
  EXPECT_EQ(run.changes[1].path, "/abs/" + odd);
  EXPECT_EQ(run.changes[1].to, "/projects dir/" + odd + ".2");
  EXPECT_EQ(run.changes[1].mark.inode, 2u);
  EXPECT_EQ(run.changes[1].mark.modify_time.nanoseconds, 123456789);
  EXPECT_EQ(run.changes[2].kind, ChangeKind::copy);
  EXPECT_EQ(run.changes[2].replaced, Replaced::trashed);
  EXPECT_EQ(run.changes[2].trash, copy.trash);
  EXPECT_EQ(run.changes[2].trash_name, copy.trash_name);
  EXPECT_EQ(run.changes[2].mark.mode, 0640u);
  EXPECT_EQ(run.changes[3].kind, ChangeKind::remove_folder);
  EXPECT_EQ(run.changes[3].mark.mode, 0750u);

  // One line per record, whatever the names hold.
  const std::string text = dir.read("home/.local/state/fsuite/" + writer.id() + ".journal");
  // One line for the run's beginning, four for the changes and one for its end make six. A newline
  // written raw from one of the odd names would raise the count.
  size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, 6u);
  struct stat st {};
  ASSERT_EQ(stat(only_file().c_str(), &st), 0);
  // Names and arguments can be private, so the file and its folder are open to their owner alone,
  // 0600 and 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Both begin and end report done for a run without changes, so the result alone does not tell
// whether a file exists.
TEST_F(JournalTest, ARunWithoutChangesOrWithTheJournalOffLeavesNothing) {
  {
    JournalWriter writer;
    ASSERT_EQ(writer.begin("fdel", {"fdel", "x"}), JournalResult::done);
    EXPECT_EQ(writer.end(), JournalResult::done);
  }
  EXPECT_TRUE(files().empty());
  setenv("FSUITE_JOURNAL", "off", 1);
  JournalWriter writer;
  EXPECT_EQ(writer.begin("fdel", {"fdel", "x"}), JournalResult::off);
  writer.record(move("a", "b", 1));
  EXPECT_EQ(writer.end(), JournalResult::off);
  // Checks the folder itself, which files() could not tell from an empty one; it holds for the run
  // without changes as well as for the one switched off.
  EXPECT_FALSE(dir.exists("home/.local/state/fsuite"));
}

TEST_F(JournalTest, TheStateHomeVariableNamesTheFolderAndAFolderThatIsALinkIsRefused) {
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  {
    JournalWriter writer;
    writer.begin("fmove", {"fmove"});
    writer.record(move("a", "b", 1));
    EXPECT_EQ(writer.end(), JournalResult::done);
    EXPECT_TRUE(dir.exists("state/fsuite/" + writer.id() + ".journal"));
  }
  // The first run's folder has to go, because symlink fails when the name is already taken.
  test_support::remove_tree(dir / "state/fsuite");
  dir.mkdir("elsewhere");
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "state/fsuite").c_str()), 0);
  JournalWriter writer;
  writer.begin("fmove", {"fmove"});
  writer.record(move("a", "b", 1));
  // Just the result of end is checked, which leaves open at which call the writer meets the link.
  // The empty listing below shows that nothing was written through it.
  EXPECT_EQ(writer.end(), JournalResult::failed);
  EXPECT_FALSE(writer.failure().empty());
  std::vector<std::string> names;
  FileHandle elsewhere = open_private_folder(dir / "elsewhere", false);
  folder_names(elsewhere, names);
  EXPECT_TRUE(names.empty());
}

// A line cut anywhere, or damaged, is left out: the records before it stay, and no cut line is
// ever read as a record.
TEST_F(JournalTest, ALineCutOrDamagedIsLeftOut) {
  JournalWriter writer;
  writer.begin("fmove", {"fmove"}, "/w");
  writer.record(move("a", "b", 1));
  // The target's newline is followed by text that looks like a move record of its own, so a reader
  // that split names at raw newlines would find a change nobody made.
  writer.record(move("c", "d\nmove\t/x", 2));
  // Puts both records on disk while the run is still open. The text is read before end is called,
  // so it stops after the second change and holds no end of the run.
  writer.flush();
  const std::string path = only_file();
  const std::string whole = dir.read(path.substr(dir.path().size() + 1));
  writer.end();
  // The search starts one byte before the final newline and so finds the one that ends the line
  // before. For "h\na\nb\n", of size 6, it starts at 4 and finds 3, and the last line begins at 4.
  const size_t last_start = whole.rfind('\n', whole.size() - 2) + 1;
  for (size_t cut = last_start; cut < whole.size(); ++cut) {
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    JournalRun run;
    ASSERT_EQ(read_run(writer.id(), run), 0);
    ASSERT_EQ(run.changes.size(), 1u) << cut;
    EXPECT_EQ(run.changes[0].to, "/w/b");
    EXPECT_EQ(run.torn, cut == last_start ? 0u : 1u) << cut;
    EXPECT_FALSE(run.ended);
  }
  // A byte changed inside a line, or a line of zeros a crash left, is no record either.
  for (const std::string& tail : {std::string("X"), std::string(40, '\0') + "\n"}) {
    std::string damaged = whole;
    // Flips one bit inside the last line and keeps its length and newline, so the damage shows in
    // the content alone. That costs the second record, while the line of zeros costs none: 1
    // change against 2, with one torn line each time.
    if (tail == "X") {
      damaged[last_start + 8] ^= 0x01;
    } else {
      damaged += tail;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_EQ(write(fd, damaged.data(), damaged.size()), static_cast<ssize_t>(damaged.size()));
    close(fd);
    JournalRun run;
    ASSERT_EQ(read_run(writer.id(), run), 0);
    EXPECT_EQ(run.changes.size(), tail == "X" ? 1u : 2u);
    EXPECT_EQ(run.torn, 1u);
  }
}

// A run killed with SIGKILL leaves the batches it wrote; so does a slow one, whose last
// change waited a second at most.
TEST_F(JournalTest, AKilledRunLeavesWhatItWrote) {
  // With 250 records in batches of 100, two batches are written and the last 50 are lost, so 200
  // stay and the last target is /w/199. Three records never fill a batch; they are kept because
  // the wait of 2.6 seconds outlasts the second a change may be held.
  const struct {
    int records;
    int batch;
    int wait_ms;    // before the kill
    size_t kept;
  } cases[] = {{250, 100, 0, 200}, {3, 100, 2600, 3}};
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    int ends[2];
    // The writer lives in the child's memory, so the parent learns the run's id through this pipe.
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ends[0]);
      JournalWriter writer;
      writer.set_batch(static_cast<size_t>(c.batch));
      writer.begin("fdel", {"fdel", "+r", "*"}, "/w");
      for (int at = 0; at < c.records; ++at) writer.record(move("a", std::to_string(at), 1));
      const std::string id = writer.id() + "\n";
      (void)!write(ends[1], id.data(), id.size());
      usleep(static_cast<useconds_t>(c.wait_ms) * 1000);
      // SIGKILL cannot be caught, so neither end nor the writer's destructor runs.
      kill(getpid(), SIGKILL);
      _exit(0);
    }
    // With the parent's write end closed, the read below returns at end of file if the child dies
    // early, instead of waiting forever.
    close(ends[1]);
    char buffer[64] = {};
    (void)!read(ends[0], buffer, sizeof buffer - 1);
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string id(buffer);
    id.pop_back();
    JournalRun run;
    ASSERT_EQ(read_run(id, run), 0) << id;
    EXPECT_FALSE(run.ended);
    ASSERT_EQ(run.changes.size(), c.kept);
    EXPECT_EQ(run.changes.back().to, "/w/" + std::to_string(c.kept - 1));
    ids.push_back(id);
  }
  std::vector<RunSummary> runs;
  ASSERT_EQ(list_runs(runs), 0);
  ASSERT_EQ(runs.size(), 2u);
  for (const RunSummary& summary : runs) {
    EXPECT_FALSE(summary.ended);
    // Matches runs by id, so the order of the list does not matter here.
    EXPECT_EQ(summary.changes, summary.header.id == ids[0] ? 200u : 3u);
  }
}

TEST_F(JournalTest, RunsAreListedNewestFirstAndFoundByToolAndDirectory) {
  const struct {
    const char* tool;
    const char* directory;
    int changes;
  } runs_made[] = {{"fmove", "/a", 1}, {"fcopy", "/a", 2}, {"fmove", "/b", 3}};
  std::vector<std::string> ids;
  for (const auto& made : runs_made) {
    JournalWriter writer;
    writer.begin(made.tool, {made.tool, "x y"}, made.directory);
    for (int at = 0; at < made.changes; ++at) writer.record(move("a", "b", 1));
    writer.end();
    ids.push_back(writer.id());
    usleep(1000);  // runs begin apart
  }
  std::vector<RunSummary> runs;
  ASSERT_EQ(list_runs(runs), 0);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].header.id, ids[2]);
  EXPECT_EQ(runs[0].changes, 3u);
  EXPECT_EQ(runs[2].header.arguments, (std::vector<std::string>{"fmove", "x y"}));
  EXPECT_TRUE(runs[1].ended);
  std::string id;
  // The newest fmove run is the one in /b, so a lookup by tool alone would return the wrong id.
  ASSERT_TRUE(find_newest_run("fmove", "/a", id));
  EXPECT_EQ(id, ids[0]);
  ASSERT_TRUE(find_newest_run("fcopy", "/a", id));
  EXPECT_EQ(id, ids[1]);
  EXPECT_FALSE(find_newest_run("fdel", "/a", id));
  EXPECT_FALSE(find_newest_run("fcopy", "/b", id));
  JournalRun run;
  // An id that is a path out of the folder must fail. The next one has the form of a run's id but
  // no journal, and that is reported as missing.
  EXPECT_NE(read_run("../../etc/passwd", run), 0);
  EXPECT_NE(read_run("20261218-000000-1234", run), 0);
  EXPECT_EQ(last_error_kind(), ErrorKind::missing);
}

TEST_F(JournalTest, OldJournalsAndThoseBeyondTheNewestHundredGo) {
  const int64_t now = 1800000000;  // 2027-01-15 08:00:00 UTC
  const std::string base = "home/.local/state/fsuite/";
  dir.mkdir(base);
  // Neither name ends in .journal, so these files are neither deleted for their age, despite the
  // 2020 date, nor counted among the hundred.
  const std::vector<std::string> others = {"20201215-080000-9999.journal.bak", "notes.txt"};
  for (const std::string& name : others) dir.write(base + name, "not a journal");
  // Older than 30 days goes, younger stays.
  dir.write(base + "20261216-075959-0001.journal", "31 days old");
  // Thirty days before now is 2026-12-16 08:00:00, so the file above is one second over the limit
  // and this one well within it. Both are written at the same moment, so the age has to come from
  // the name.
  dir.write(base + "20261217-080001-0002.journal", "29 days old");
  prune_runs(now);
  std::vector<std::string> left = files();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"20201215-080000-9999.journal.bak",
                                            "20261217-080001-0002.journal", "notes.txt"}));

  // 103 runs a minute apart, the newest an hour ago: the 100 newest stay.
  std::vector<std::string> made;
  // Files are not made in order of time: 0 to 59 give 06:00 to 06:59, and 60 to 102 give 05:00 to
  // 05:42. That is why made is sorted before its last hundred are taken.
  for (int at = 0; at < 103; ++at) {
    char name[64];
    std::snprintf(name, sizeof name, "20270115-%02d%02d00-%04d.journal", 6 - at / 60, at % 60,
                  at);
    made.push_back(name);
    dir.write(base + name, "x");
  }
  prune_runs(now);
  left = files();
  std::sort(left.begin(), left.end());
  std::sort(made.begin(), made.end());
  // With the December file there are 104 journals, so four go: that one and the runs of 05:00,
  // 05:01 and 05:02.
  std::vector<std::string> expected(made.end() - 100, made.end());
  expected.insert(expected.end(), others.begin(), others.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace
}  // namespace fcore
