/*
 * Makes real changes in a scratch directory, journals them as a tool would, then undoes the run
 * and compares the files with what they were. The fixture's helpers change the disk first and
 * record second; changes made after run.end() play the part of somebody else's. undo() reads a run
 * back by its id, takes the planned steps and journals them as a new run, whose id stays in
 * last_undo so that a test can undo the undo. Reasons come back in plan order, which starts at the
 * run's last change and ends at its first.
 */
#include "core/services/undo_plan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/trash.h"
#include "tests/support/scratch_dir.h"
#include "tests/unit/scratch_home.h"

namespace fcore {
namespace {

// What a test compares of a file before and after: bytes, modification time to the
// nanosecond, mode (reading the bytes sets the access time, so that one is not compared).
struct Snapshot {
  std::string bytes;
  int64_t mtime_s = 0;
  long mtime_ns = 0;
  unsigned mode = 0;
  // Compares all four fields. A missing file gives a Snapshot of defaults, so two missing files
  // compare equal: take the first snapshot while the file exists.
  bool operator==(const Snapshot&) const = default;
};

class UndoTest : public ::testing::Test {
 protected:
  // Writes a file with a mode and times of its own (nanoseconds included).
  void make(const std::string& name, const std::string& bytes, unsigned mode, int64_t seconds) {
    // The times are set last because writing the bytes would move the modification time. Its odd
    // nanoseconds, 987654321, show up a restore that keeps only whole seconds or microseconds.
    dir.write(name, bytes);
    chmod((dir / name).c_str(), mode);
    const struct timespec times[2] = {{seconds - 100, 111}, {seconds, 987654321}};
    utimensat(AT_FDCWD, (dir / name).c_str(), times, 0);
  }
  Snapshot snapshot(const std::string& name) const {
    struct stat st {};
    if (lstat((dir / name).c_str(), &st) != 0) return {};
    return {dir.read(name), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_mode & 07777u};
  }
  // Reads the status as it is now, so it has to be called after the change it is recorded with, on
  // the name the file then has.
  FileMark mark(const std::string& name) const {
    SystemStatus status;
    EXPECT_EQ(entry_status(dir / name, &status), 0) << name;
    return mark_of(status);
  }

  // The run's own steps, as a tool would make them and journal them.
  void moved(const std::string& from, const std::string& to) {
    // Once the rename is done only the new name exists, so the mark is read from `to`; undo
    // compares it with what it finds there.
    ASSERT_EQ(rename_no_replace(dir / from, dir / to), 0) << from;
    ChangeRecord change;
    change.kind = ChangeKind::move;
    change.path = from;
    change.to = to;
    change.mark = mark(to);
    run.record(change);
  }
  // The status comes from trash_file itself, since the name is gone afterwards. The trash folder
  // and the entry's name go into the record because they are what leads undo back to the file.
  TrashEntry trashed(const std::string& name) {
    TrashEntry entry;
    SystemStatus status;
    EXPECT_EQ(trash_file(dir / name, entry, &status), TrashResult::done) << name;
    ChangeRecord change;
    change.kind = ChangeKind::trash;
    change.path = name;
    change.mark = mark_of(status);
    change.trash = entry.trash;
    change.trash_name = entry.name;
    run.record(change);
    return entry;
  }
  // Only records: the test makes or removes the folder itself. The mode matters for a removed
  // folder, which undo creates again with it.
  void folder_change(ChangeKind kind, const std::string& name, uint32_t mode = 0) {
    ChangeRecord change;
    change.kind = kind;
    change.path = name;
    change.mark.mode = mode;
    run.record(change);
  }

  // Undoes the run `id` step by step, journaling as `tool`; the reasons, in step order.
  std::vector<UndoReason> undo(const std::string& id, const std::string& tool) {
    // The steps are given a writer of their own, so the undo leaves a journal that can be undone
    // in turn.
    JournalRun journal;
    EXPECT_EQ(read_run(id, journal), 0);
    JournalWriter writer;
    writer.begin(tool, {tool, "--undo"}, dir.path());
    std::vector<UndoReason> reasons;
    for (const UndoStep& step : plan_undo(journal)) reasons.push_back(take_step(step, &writer));
    writer.end();
    last_undo = writer.id();
    return reasons;
  }
  // Vectors of different lengths are unequal, so comparing with all(3) checks the number of steps
  // as well as their success.
  static std::vector<UndoReason> all(size_t count) {
    return std::vector<UndoReason>(count, UndoReason::none);
  }

  // Declared first because home and here are built from it; members are destroyed in reverse
  // order, so the directory outlasts both.
  test_support::ScratchDir dir;
  ScratchHome home{dir};
  test_support::CurrentDirectory here{dir.path()};
  JournalWriter run;
  std::string last_undo;
};

// Three records: a move, a new folder, a move into it. Undone backwards, b.JPG leaves "sorted"
// first, and only then is the folder empty and able to go.
TEST_F(UndoTest, AMoveIsUndoneExactlyAndUndoingTheUndoMovesItAgain) {
  make("photos/a.JPG", "photo a", 0640, 1735689600);
  make("photos/b.JPG", "photo b", 0600, 1735689700);
  const Snapshot a = snapshot("photos/a.JPG");
  const Snapshot b = snapshot("photos/b.JPG");
  run.begin("fmove", {"fmove", "photos/*.JPG", "*.jpg"}, dir.path());
  moved("photos/a.JPG", "photos/a.jpg");
  dir.mkdir("sorted");
  folder_change(ChangeKind::make_folder, "sorted");
  moved("photos/b.JPG", "sorted/b.jpg");
  run.end();

  std::string id;
  ASSERT_TRUE(find_newest_run("fmove", dir.path(), id));
  EXPECT_EQ(id, run.id());
  EXPECT_EQ(undo(id, "fmove"), all(3));
  EXPECT_EQ(snapshot("photos/a.JPG"), a);
  EXPECT_EQ(snapshot("photos/b.JPG"), b);
  EXPECT_FALSE(dir.exists("photos/a.jpg"));
  EXPECT_FALSE(dir.exists("sorted")) << "the folder the run made goes with its files";

  // The undo is a run of its own: the newest of the tool here, and undoing it redoes the run.
  ASSERT_TRUE(find_newest_run("fmove", dir.path(), id));
  EXPECT_EQ(id, last_undo);
  EXPECT_EQ(undo(id, "fmove"), all(3));
  EXPECT_EQ(snapshot("photos/a.jpg"), a);
  EXPECT_EQ(snapshot("sorted/b.jpg"), b);
  EXPECT_FALSE(dir.exists("photos/a.JPG"));
}

// The folder's removal is recorded last, so undo creates it first, with mode 0750, and y.txt has a
// place to return to.
TEST_F(UndoTest, ADeleteIntoTheTrashIsRestoredWithTheFoldersItRemoved) {
  make("tree/x.txt", "x bytes", 0604, 1600000000);
  make("tree/sub/y.txt", "y bytes", 0640, 1600000100);
  chmod((dir / "tree/sub").c_str(), 0750);
  const Snapshot x = snapshot("tree/x.txt");
  const Snapshot y = snapshot("tree/sub/y.txt");
  run.begin("fdel", {"fdel", "--trash", "+r", "tree/*"}, dir.path());
  trashed("tree/x.txt");
  trashed("tree/sub/y.txt");
  ASSERT_EQ(remove_directory(dir / "tree/sub"), 0);
  folder_change(ChangeKind::remove_folder, "tree/sub", 0750);
  run.end();

  EXPECT_EQ(undo(run.id(), "fdel"), all(3));
  EXPECT_EQ(snapshot("tree/x.txt"), x);
  EXPECT_EQ(snapshot("tree/sub/y.txt"), y);
  EXPECT_EQ(dir.mode("tree/sub"), 0750u);
  std::vector<TrashEntry> left;
  // Restoring takes a file out of the trash, so no entry may remain listed.
  ASSERT_EQ(list_trash(home_trash(), left), 0);
  EXPECT_TRUE(left.empty());
}

TEST_F(UndoTest, ACopyIsTakenAwayAndWhatItReplacedComesBackFromTheTrash) {
  make("d/report.jpg", "precious", 0644, 1735689600);
  const Snapshot precious = snapshot("d/report.jpg");
  make("d/report.v2.JPG", "draft", 0644, 1765000000);
  make("d/free.jpg", "old", 0644, 1765000000);
  run.begin("fcopy", {"fcopy", "--trash", "d/*.JPG", "d/*.jpg"}, dir.path());
  // The tool's copy takes the name of a file it put into the trash; its record names that
  // file's trash entry. Then a copy to a free name, and one over a file that was not kept.
  TrashEntry kept;
  // Calls trash_file directly instead of trashed(), which would add a trash record of its own:
  // here the copy's record alone carries the entry.
  ASSERT_EQ(trash_file(dir / "d/report.jpg", kept), TrashResult::done);
  make("d/report.jpg", "draft", 0644, 1765000000);
  make("d/new.jpg", "draft", 0644, 1765000000);
  const struct {
    const char* name;
    Replaced replaced;
  } copies[] = {{"d/report.jpg", Replaced::trashed},
                {"d/new.jpg", Replaced::nothing},
                {"d/free.jpg", Replaced::lost}};
  for (const auto& made : copies) {
    ChangeRecord copy;
    copy.kind = ChangeKind::copy;
    copy.path = made.name;
    copy.mark = mark(made.name);
    copy.replaced = made.replaced;
    if (made.replaced == Replaced::trashed) {
      copy.trash = kept.trash;
      copy.trash_name = kept.name;
    }
    run.record(copy);
  }
  run.end();

  // Three records give four reasons, last record first: free.jpg replaced a file that was lost, so
  // it stays; new.jpg is taken away; report.jpg needs two steps, one to take the copy away and one
  // to bring the old file back.
  EXPECT_EQ(undo(run.id(), "fcopy"),
            (std::vector<UndoReason>{UndoReason::not_kept, UndoReason::none, UndoReason::none,
                                     UndoReason::none}));
  EXPECT_EQ(snapshot("d/report.jpg"), precious);
  EXPECT_FALSE(dir.exists("d/new.jpg"));
  EXPECT_EQ(dir.read("d/free.jpg"), "old") << "a copy whose replaced file is gone stays";

  // The copies went into the trash: undoing the undo brings the run's state back.
  EXPECT_EQ(undo(last_undo, "fcopy"), all(3));
  EXPECT_EQ(dir.read("d/report.jpg"), "draft");
  EXPECT_EQ(dir.read("d/new.jpg"), "draft");
}

// What changed after the run is left alone, with its reason; the rest is undone.
TEST_F(UndoTest, FilesChangedRenamedTakenOrLinkedAfterTheRunAreLeftWithTheirReason) {
  // Each file meets one later change: f1's old name is taken, g2 has new bytes, g3 is renamed, g4
  // becomes a link, and t1 vanishes from the trash. Only the fifth move is left as the run made
  // it.
  for (int at = 1; at <= 5; ++at) {
    make("f" + std::to_string(at), "file " + std::to_string(at), 0644, 1700000000);
  }
  make("t1", "trashed 1", 0644, 1700000000);
  run.begin("fmove", {"fmove", "f?", "g?"}, dir.path());
  for (int at = 1; at <= 5; ++at) moved("f" + std::to_string(at), "g" + std::to_string(at));
  const TrashEntry t1 = trashed("t1");
  // No such file ever existed; the record alone stands for a deletion that kept nothing to
  // restore.
  folder_change(ChangeKind::remove, "deleted-for-good");
  run.end();

  dir.write("f1", "a new file at the old name");
  dir.write("g2", "file 2 changed");
  ASSERT_EQ(rename((dir / "g3").c_str(), (dir / "g3.renamed").c_str()), 0);
  ASSERT_EQ(rename((dir / "g4").c_str(), (dir / "g4.real").c_str()), 0);
  // The link leads to the very file the run moved, so a check that followed it would find the mark
  // intact. The expected answer, changed, shows that the link itself is judged.
  ASSERT_EQ(symlink("g4.real", (dir / "g4").c_str()), 0);
  ASSERT_EQ(unlink((t1.trash + "/files/" + t1.name).c_str()), 0);

  EXPECT_EQ(undo(run.id(), "fmove"),
            (std::vector<UndoReason>{UndoReason::deleted, UndoReason::not_in_trash,
                                     UndoReason::none,
                                     UndoReason::changed, UndoReason::missing,
                                     UndoReason::changed, UndoReason::name_taken}));
  EXPECT_EQ(dir.read("f5"), "file 5");
  EXPECT_EQ(dir.read("f1"), "a new file at the old name");
  EXPECT_EQ(dir.read("g1"), "file 1");
  EXPECT_EQ(dir.read("g2"), "file 2 changed");
  EXPECT_FALSE(dir.exists("f2"));
  EXPECT_FALSE(dir.exists("f3"));
  EXPECT_FALSE(dir.exists("f4"));
  EXPECT_TRUE(dir.exists("g4"));
  EXPECT_FALSE(dir.exists("t1"));
  for (const UndoReason reason :
       {UndoReason::missing, UndoReason::changed, UndoReason::name_taken,
        UndoReason::not_in_trash, UndoReason::not_kept, UndoReason::not_empty}) {
    EXPECT_NE(std::string(undo_reason_text(reason)), "") << static_cast<int>(reason);
  }
}

// Through the link the trashed file can still be reached under its recorded path, yet the step
// must answer not_in_trash and leave the file where it is.
TEST_F(UndoTest, ATrashFolderReplacedByALinkAfterTheRunIsNotUsed) {
  make("x.txt", "x", 0644, 1700000000);
  run.begin("fdel", {"fdel", "--trash", "x.txt"}, dir.path());
  trashed("x.txt");
  run.end();
  const std::string trash = home_trash();
  ASSERT_EQ(rename(trash.c_str(), (dir / "moved-trash").c_str()), 0);
  ASSERT_EQ(symlink((dir / "moved-trash").c_str(), trash.c_str()), 0);
  EXPECT_EQ(undo(run.id(), "fdel"), std::vector<UndoReason>{UndoReason::not_in_trash});
  EXPECT_FALSE(dir.exists("x.txt"));
  EXPECT_EQ(dir.read("moved-trash/files/x.txt"), "x");
}

// A run killed with SIGKILL is undone from what its journal kept.
TEST_F(UndoTest, AKilledRunIsUndoneFromItsJournal) {
  for (int at = 0; at < 3; ++at) make("k" + std::to_string(at), "k", 0644, 1700000000);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    run.begin("fmove", {"fmove", "k?", "m?"}, dir.path());
    for (int at = 0; at < 3; ++at) moved("k" + std::to_string(at), "m" + std::to_string(at));
    const std::string id = run.id() + "\n";
    (void)!write(ends[1], id.data(), id.size());
    sleep(3);  // the last batch waits no more than about a second
    // SIGKILL runs no destructor and no run.end(), so the journal stays without its end. The _exit
    // below is reached only if the kill fails, and the parent then fails on WIFSIGNALED.
    kill(getpid(), SIGKILL);
    _exit(0);
  }
  // With its own copy of the writing end closed, the parent's read meets the end of input, instead
  // of waiting forever, if the child dies before it writes the id.
  close(ends[1]);
  char buffer[64] = {};
  (void)!read(ends[0], buffer, sizeof buffer - 1);
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::string id(buffer);
  // Drops the newline the child sent after the id.
  id.pop_back();
  EXPECT_EQ(undo(id, "fmove"), all(3));
  for (int at = 0; at < 3; ++at) EXPECT_TRUE(dir.exists("k" + std::to_string(at))) << at;
}

}  // namespace
}  // namespace fcore
