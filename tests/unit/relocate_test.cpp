/*
 * Moves real files with relocate_file inside a scratch directory and checks three things each
 * time: the returned code, the stored last error, and what is left on disk. The RelocateTest cases
 * stay on one file system, where the source is gone as soon as the call returns. CrossDeviceTest
 * adds a destination on /dev/shm, so the move has to become a copy. In that case the source stays
 * until finish_moves has run, and that call must come before any check that the source is gone.
 */
#include "core/fileops/relocate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/fcore.h"
#include "core/platform/files.h"
#include "tests/unit/fileops_fixture.h"

namespace fcore {
namespace {

using testing_files::ScratchTest;

using RelocateTest = ScratchTest;

// Uses lstat, which does not follow links, so a link is told apart from the file it points to. A
// name that does not exist gives false.
bool is_link(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(RelocateTest, RenamesAndKeepsTheFile) {
  write_file("src", "content");
  // The last two arguments are the modification time in seconds and nanoseconds. The nanosecond
  // part shows whether the exact time survives the move.
  set_times("src", 1300000000, 1, 1300000000, 222222222);
  EXPECT_EQ(relocate_file("src", "dst"), 0);
  EXPECT_FALSE(exists("src"));
  EXPECT_EQ(status("dst").st_mtim.tv_nsec, 222222222);
  EXPECT_EQ(read_file("dst"), "content");
}

TEST_F(RelocateTest, ReplacesAnExistingDestination) {
  write_file("src", "new");
  // The old text is longer on purpose: writing "new" over it without truncating would leave "new
  // and longer".
  write_file("dst", "old and longer");
  EXPECT_EQ(relocate_file("src", "dst"), 0);
  EXPECT_FALSE(exists("src"));
  EXPECT_EQ(read_file("dst"), "new");
}

TEST_F(RelocateTest, CreatesMissingDestinationDirectories) {
  write_file("src", "x");
  // The path names two missing directories, a and, inside it, b\c. Both have to be made before the
  // move can succeed.
  EXPECT_EQ(relocate_file("src", "a/b\\c/dst"), 0);
  EXPECT_EQ(read_file("a/b\\c/dst"), "x");  // "b\\c" is one directory
  EXPECT_FALSE(exists("a/b"));
  EXPECT_FALSE(exists("src"));
}

TEST_F(RelocateTest, NamesWithBackslashesAreSingleNames) {
  ASSERT_EQ(mkdir("in", 0755), 0);
  // If the backslash counted as a separator, this name would lead out of "in" to the victim.txt
  // beside it. The differing contents show which of the two files was moved.
  write_file("in/..\\victim.txt", "decoy");
  write_file("victim.txt", "outside");
  EXPECT_EQ(relocate_file("in/..\\victim.txt", "out/..\\victim.txt"), 0);
  EXPECT_EQ(read_file("out/..\\victim.txt"), "decoy");
  EXPECT_FALSE(exists("in/..\\victim.txt"));
  EXPECT_EQ(read_file("victim.txt"), "outside");
}

TEST_F(RelocateTest, MovingANameOntoItselfChangesNothing) {
  write_file("f", "data");
  ASSERT_EQ(link("f", "alias"), 0);  // a second entry: no way of spelling "f"
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(symlink(".", "here"), 0);
  // Each spelling reaches the very same directory entry: directly, through ".", through "dir/..",
  // through a link to the directory, and as an absolute path with a drive prefix. Success is
  // expected with nothing removed, since deleting the destination first would delete the source.
  for (const std::string& destination :
       {std::string("f"), std::string("./f"), std::string("dir/../f"), std::string("here/f"),
        "C:" + absolute("f")}) {
    EXPECT_EQ(relocate_file("f", destination), 0) << destination;
    EXPECT_EQ(read_file("f"), "data") << destination;
    EXPECT_TRUE(exists("alias")) << destination;
  }
}

TEST_F(RelocateTest, MovingOntoAHardLinkOfTheSourceReplacesThatLink) {
  write_file("a.txt", "data");
  ASSERT_EQ(link("a.txt", "b.txt"), 0);
  // POSIX rename does nothing and reports success when both names are hard links to one file,
  // which would leave a.txt in place. The move must still end with b.txt alone.
  EXPECT_EQ(relocate_file("a.txt", "b.txt"), 0);
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_EQ(read_file("b.txt"), "data");
}

TEST_F(RelocateTest, LinkOntoItsOwnTargetIsRefused) {
  write_file("report.txt", "data");
  ASSERT_EQ(symlink("report.txt", "link.txt"), 0);
  // Were this allowed, the link would take the place of the data it points to and end up pointing
  // at its own name.
  EXPECT_EQ(relocate_file("link.txt", "report.txt"), err_rename);
  EXPECT_STREQ(last_error_text(), "Source and destination are the same file");
  EXPECT_EQ(read_file("report.txt"), "data");
  EXPECT_TRUE(is_link("link.txt"));
  // The target itself moves onto the link like onto any other file.
  EXPECT_EQ(relocate_file("report.txt", "link.txt"), 0);
  EXPECT_EQ(read_file("link.txt"), "data");
  // Reading follows links, so the content check alone would also pass if link.txt were still a
  // link; this shows that the entry itself was replaced.
  EXPECT_FALSE(is_link("link.txt"));
}

TEST_F(RelocateTest, NamesDifferingInCaseAreDifferentFiles) {
  write_file("f", "lower");
  // Needs a case-sensitive scratch file system. Elsewhere this second write would land in "f" and
  // the test could not tell the two names apart.
  write_file("F", "upper");
  EXPECT_EQ(relocate_file("f", "F"), 0);
  EXPECT_FALSE(exists("f"));
  EXPECT_EQ(read_file("F"), "lower");
}

TEST_F(RelocateTest, ReadOnlyDestinationIsNotReplaced) {
  write_file("src", "new");
  write_file("dst", "read-only");
  ASSERT_EQ(chmod("dst", 0444), 0);
  // On POSIX a rename needs write permission on the directory, not on the file it replaces, so a
  // bare rename would succeed here. The refusal must come from a check of the destination's own
  // mode.
  EXPECT_EQ(relocate_file("src", "dst"), err_delete_dest);
  EXPECT_EQ(last_error_kind(), ErrorKind::access);
  EXPECT_EQ(read_file("src"), "new");
  EXPECT_EQ(read_file("dst"), "read-only");
}

TEST_F(RelocateTest, RenameThatFailsForGood) {
  write_file("file", "x");
  write_file("src", "y");
  ASSERT_EQ(mkdir("dir", 0755), 0);
  const struct {
    const char* source;
    const char* destination;
    // The returned code is err_rename for every row; only this stored kind tells the reasons
    // apart.
    ErrorKind cause;
  } cases[] = {
      {"missing", "dst", ErrorKind::missing},
      {"missing", "new/dir/dst", ErrorKind::missing},
      {"src", "file/sub/dst", ErrorKind::missing},  // a file where a directory should be
      {"dir", "file", ErrorKind::exists},           // a directory does not open as a file
  };
  // The rows share one set of files and each must leave them as they were, which the checks after
  // the loop confirm.
  for (const auto& c : cases) {
    EXPECT_EQ(relocate_file(c.source, c.destination), err_rename) << c.destination;
    EXPECT_EQ(last_error_kind(), c.cause) << c.destination;
  }
  EXPECT_EQ(read_file("src"), "y");
  EXPECT_EQ(read_file("file"), "x");
  EXPECT_TRUE(exists("dir"));
}

TEST_F(RelocateTest, DestinationThatDoesNotOpenIsCopiedOver) {
  // Neither a FIFO nor a directory opens as a file, so the move tries a copy, which refuses
  // to write over them.
  write_file("src", "y");
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(mkdir("dir", 0755), 0);
  // The same source serves both rounds, so the first refusal must already have left it in place.
  for (const char* destination : {"fifo", "dir"}) {
    EXPECT_EQ(relocate_file("src", destination), err_create_dest) << destination;
  }
  EXPECT_EQ(read_file("src"), "y");
  EXPECT_TRUE(S_ISFIFO(status("fifo").st_mode));
}

TEST_F(RelocateTest, MovesALinkItself) {
  write_file("target", "t");
  ASSERT_EQ(symlink("target", "link"), 0);
  EXPECT_EQ(relocate_file("link", "moved"), 0);
  struct stat st {};
  // lstat looks at the moved entry itself; stat would follow it to "target" and see a regular
  // file.
  ASSERT_EQ(lstat("moved", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // A link to the source is another entry: the source replaces it.
  ASSERT_EQ(symlink("target", "pointer"), 0);
  EXPECT_EQ(relocate_file("target", "pointer"), 0);
  ASSERT_EQ(lstat("pointer", &st), 0);
  // A regular file here means the link entry was replaced, not written through to the file it
  // names.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_FALSE(exists("target"));
}

// Gives each test a path, far_, on another file system than the scratch directory, where a rename
// cannot reach. far_ stays empty when no such file system is available, and TearDown relies on
// that.
class CrossDeviceTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    struct stat here {};
    struct stat shm {};
    // Two paths lie on the same file system when their st_dev values are equal. A skip in SetUp
    // keeps the test body from running, but TearDown still runs.
    if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
      GTEST_SKIP() << "needs /dev/shm on a file system other than the scratch directory's";
    }
    // The process id keeps test processes running at the same time from sharing one destination.
    far_ = "/dev/shm/fileops-move-" + std::to_string(getpid());
  }
  void TearDown() override {
    // far_ lies outside the scratch directory and is removed here by itself. The results are
    // ignored because a test may have left nothing there.
    if (!far_.empty()) {
      chmod(far_.c_str(), 0644);
      unlink(far_.c_str());
    }
    ScratchTest::TearDown();
  }
  std::string far_;
};

TEST_F(CrossDeviceTest, CopiesAndDeletesTheSource) {
  // 4 MiB plus 100 bytes: a copy in blocks of 64 KiB, for example, fills 64 of them and ends with
  // a partial one of 100 bytes.
  const std::string content = pattern_content(4194304 + 100);
  write_file("src", content);
  ASSERT_EQ(chmod("src", 0640), 0);
  set_times("src", 1200000000, 7, 1250000000, 123456789);
  EXPECT_EQ(relocate_file("src", far_), 0);
  // The source waits until its copy is flushed to disk with the others of its group.
  EXPECT_TRUE(exists("src"));
  EXPECT_EQ(finish_moves(), 0);
  EXPECT_FALSE(exists("src"));
  const struct stat st = status(far_);
  EXPECT_EQ(st.st_mtim.tv_sec, 1250000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  // The mask drops the file type bits and leaves the permissions, which must match the 0640 set
  // above.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
  EXPECT_TRUE(read_file(far_) == content);
}

TEST_F(CrossDeviceTest, LinkStaysALink) {
  write_file("target", "t");
  ASSERT_EQ(symlink("target", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  for (const char* name : {"link", "dangling"}) {
    std::string text(64, '\0');
    // readlink writes no terminating zero and returns the length, so the string is cut to it.
    // "target" and "nowhere" both fit well within 64 bytes.
    text.resize(static_cast<size_t>(readlink(name, text.data(), text.size())));
    EXPECT_EQ(relocate_file(name, far_), 0) << name;  // the second one replaces the first
    // Runs in each round, because the source link is only sure to be gone after it.
    EXPECT_EQ(finish_moves(), 0);
    struct stat st {};
    ASSERT_EQ(lstat(far_.c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << name;
    std::string moved(64, '\0');
    moved.resize(static_cast<size_t>(readlink(far_.c_str(), moved.data(), moved.size())));
    EXPECT_EQ(moved, text) << name;
    EXPECT_FALSE(exists(name)) << name;
  }
  EXPECT_EQ(read_file("target"), "t");
}

TEST_F(CrossDeviceTest, LinkOntoItsOwnTargetIsRefused) {
  write_file(far_, "the target");
  ASSERT_EQ(symlink(far_.c_str(), "link"), 0);
  // The refusal and its text are the same as on one file system, but the code is that of the copy,
  // not of the rename.
  EXPECT_EQ(relocate_file("link", far_), err_create_dest);
  EXPECT_STREQ(last_error_text(), "Source and destination are the same file");
  EXPECT_EQ(read_file(far_), "the target");
  EXPECT_TRUE(exists("link"));
}

TEST_F(CrossDeviceTest, ReadOnlySourceIsCopiedButNotDeleted) {
  write_file("src", "kept twice");
  ASSERT_EQ(chmod("src", 0444), 0);
  // The copy is complete before the deletion is refused, so the file exists twice afterwards. The
  // error comes from relocate_file itself, without a call of finish_moves.
  EXPECT_EQ(relocate_file("src", far_), err_delete_source);
  EXPECT_EQ(last_error_kind(), ErrorKind::access);
  EXPECT_EQ(read_file("src"), "kept twice");
  EXPECT_EQ(read_file(far_), "kept twice");
}

}  // namespace
}  // namespace fcore
