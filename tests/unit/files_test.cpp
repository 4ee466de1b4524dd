/*
 * Checks the file layer on real files in a scratch directory: what it refuses, what stays
 * untouched after a refusal and which error it records. A copy is begun, written and then
 * committed under its final name, and one helper runs these steps for the tests. A failed call
 * leaves its cause in a last-error record that a later success does not reset, so tests clear it
 * where an older failure could pass for the expected one. Results are mostly read back through
 * direct system calls and streams, so the layer does not vouch for itself.
 */
#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/platform/hidden_names.h"
#include "tests/unit/fileops_fixture.h"

namespace fcore {
namespace {

using testing_files::ScratchTest;

using FilesTest = ScratchTest;

// Writes `content` as a copy of the file `source` describes and gives it the name
// `destination`: what `commit_copy` returns (-1 when the copy could not begin).
int copy_in_place(const char* destination, const SystemStatus& source, std::string_view content) {
  CopyTarget target;
  if (begin_copy(destination, source, target) != 0) return -1;
  const auto* bytes = reinterpret_cast<const std::byte*>(content.data());
  // A short write counts as a failure, with no second attempt. Empty content must report 0 bytes
  // written and then still be committed.
  if (write_some(target.file(), bytes, content.size()) != static_cast<int64_t>(content.size())) {
    return -1;
  }
  return commit_copy(target);
}

TEST_F(FilesTest, OpenSourceRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  ASSERT_EQ(mkdir("dir", 0755), 0);
  struct Case {
    const char* path;
    ErrorKind kind;
    const char* text;
  } cases[] = {
      {"fifo", ErrorKind::other, "Not a regular file"},  // no writer: would block without O_NONBLOCK
      {"/dev/null", ErrorKind::other, "Not a regular file"},
      {"dir", ErrorKind::other, std::strerror(EISDIR)},
      {"missing", ErrorKind::missing, std::strerror(ENOENT)},
  };
  for (const Case& c : cases) {
    // Two cases in a row expect the same kind and text, so an error left by the previous one would
    // hide a call that records nothing.
    clear_last_error();
    EXPECT_FALSE(open_source(c.path).is_open()) << c.path;
    EXPECT_EQ(last_error_kind(), c.kind) << c.path;
    EXPECT_STREQ(last_error_text(), c.text) << c.path;
  }
}

// The system itself would allow the deletion, since removing a name needs write permission on the
// directory and not on the file. The refusal therefore has to come from the file layer, which
// looks at the file's own mode. Renaming onto "ro" fails with `exists` instead, because there a
// taken name is reason enough.
TEST_F(FilesTest, ReadOnlyFileIsNeitherDeletedNorTruncatedNorReplaced) {
  write_file("ro", "keep");
  write_file("other", "new");
  ASSERT_EQ(chmod("ro", 0444), 0);

  EXPECT_EQ(remove_file("ro"), -1);
  EXPECT_EQ(last_error_kind(), ErrorKind::access);
  EXPECT_STREQ(last_error_text(), "Permission denied");

  // The deletion above left the same `access` kind that the copy is expected to record.
  clear_last_error();
  SystemStatus other;
  ASSERT_EQ(path_status("other", &other), 0);
  EXPECT_EQ(copy_in_place("ro", other, "new"), commit_no_name);
  EXPECT_EQ(last_error_kind(), ErrorKind::access);

  EXPECT_EQ(rename_no_replace("other", "ro"), -1);
  EXPECT_EQ(last_error_kind(), ErrorKind::exists);

  EXPECT_EQ(read_file("ro"), "keep");
  EXPECT_EQ(read_file("other"), "new");
}

// As with files, the system would remove an empty directory of mode 0555 if its parent is
// writable; the refusal is a rule of `remove_directory`.
TEST_F(FilesTest, ReadOnlyDirectoryIsNotRemoved) {
  ASSERT_EQ(mkdir("dir", 0555), 0);
  EXPECT_EQ(remove_directory("dir"), -1);
  EXPECT_EQ(last_error_kind(), ErrorKind::access);
  EXPECT_TRUE(exists("dir"));
}

// The read-only rule must look at the link itself: judged by its target, mode 0444, the link could
// not be deleted.
TEST_F(FilesTest, RemoveFileDeletesALinkNotItsTarget) {
  write_file("target", "x");
  ASSERT_EQ(chmod("target", 0444), 0);
  ASSERT_EQ(symlink("target", "link"), 0);
  EXPECT_EQ(remove_file("link"), 0);
  EXPECT_FALSE(exists("link"));
  EXPECT_EQ(read_file("target"), "x");
}

// A plain `rename` would silently replace "b". After the refusal "a" is still in place, which the
// second rename relies on.
TEST_F(FilesTest, RenameNeverReplacesAnExistingFile) {
  write_file("a", "a");
  write_file("b", "b");
  EXPECT_EQ(rename_no_replace("a", "b"), -1);
  EXPECT_EQ(last_error_kind(), ErrorKind::exists);
  EXPECT_EQ(read_file("b"), "b");
  EXPECT_EQ(rename_no_replace("a", "c"), 0);
  EXPECT_EQ(read_file("c"), "a");
  EXPECT_FALSE(exists("a"));
}

TEST_F(FilesTest, CommittedCopyReplacesOrCreates) {
  write_file("old", "previous content");
  write_file("source", "x");
  SystemStatus source;
  ASSERT_EQ(path_status("source", &source), 0);
  // The old content is longer than the new one, so a tail left behind by writing over it would
  // show.
  EXPECT_EQ(copy_in_place("old", source, "new"), 0);
  EXPECT_EQ(read_file("old"), "new");
  EXPECT_EQ(copy_in_place("fresh", source, ""), 0);
  // `read_file` returns an empty string for a missing file too, so existence is checked
  // separately.
  EXPECT_TRUE(exists("fresh"));
  EXPECT_EQ(read_file("fresh"), "");
}

TEST_F(FilesTest, CommitRefusesTheFileTheSourceHasOpen) {
  write_file("data", "precious");
  ASSERT_EQ(link("data", "alias"), 0);
  SystemStatus source_status;
  FileHandle source = open_source("data", &source_status);
  ASSERT_TRUE(source.is_open());
  EXPECT_EQ(source_status.size, 8u);
  // The same name, a hard link and another spelling all lead to one file. Comparing paths would
  // miss the last two, so the identity of the file has to decide.
  for (const char* name : {"data", "alias", "./data"}) {
    EXPECT_EQ(copy_in_place(name, source_status, "copy"), commit_no_name) << name;
    EXPECT_STREQ(last_error_text(), "Source and destination are the same file");
  }
  EXPECT_EQ(read_file("data"), "precious");
}

// Opening a FIFO for writing waits for a reader, and there is none here. The FIFO must also
// survive as one, instead of being replaced by a regular file.
TEST_F(FilesTest, CommitRefusesFifoWithoutBlocking) {
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  write_file("source", "x");
  SystemStatus source;
  ASSERT_EQ(path_status("source", &source), 0);
  EXPECT_EQ(copy_in_place("fifo", source, "copy"), commit_no_name);
  EXPECT_STREQ(last_error_text(), "Not a regular file");
  EXPECT_TRUE(S_ISFIFO(status("fifo").st_mode));
}

// The system reports these two differently, ENOENT for "nodir/sub" and ENOTDIR for "file/sub", but
// callers are to see one kind.
TEST_F(FilesTest, MissingLevelsAndFilesInPlaceOfDirectoriesCountAsMissing) {
  write_file("file", "x");
  for (const char* path : {"nodir/sub", "file/sub"}) {
    clear_last_error();
    EXPECT_EQ(make_directory(path), -1) << path;
    EXPECT_EQ(last_error_kind(), ErrorKind::missing) << path;
  }
}

// The drive is dropped: "C:dir" creates "dir", without which the next call could not create
// "dir/sub".
TEST_F(FilesTest, PathsInTheSuitesFormReachTheSystem) {
  EXPECT_EQ(make_directory("C:dir"), 0);
  EXPECT_EQ(make_directory("dir/sub"), 0);
  write_file("dir/sub/f", "x");
  SystemStatus status;
  ASSERT_EQ(path_status(absolute("dir/sub/f"), &status), 0);
  EXPECT_EQ(status.mode & mode_type_mask, mode_regular);
  EXPECT_EQ(status.size, 1u);
  EXPECT_EQ(remove_file("C:" + absolute("dir/sub/f")), 0);
  EXPECT_FALSE(exists("dir/sub/f"));
  // A "\\" is part of a name (read from a directory), never a separator.
  EXPECT_EQ(make_directory("dir\\sub"), 0);
  // "dir/sub" still exists at this point, so the call above would have failed if "\" had been read
  // as a separator.
  EXPECT_TRUE(exists("dir\\sub"));
}

TEST_F(FilesTest, StatusReportsTimesToTheNanosecondAndPermissionBits) {
  write_file("f", "12345");
  ASSERT_EQ(chmod("f", 04751), 0);
  set_times("f", 1000000000, 123456789, 1700000000, 987654321);
  SystemStatus status;
  ASSERT_EQ(path_status("f", &status), 0);
  EXPECT_EQ(status.mode, mode_regular | 0751u);  // the set-user-ID bit is not reported
  EXPECT_EQ(status.size, 5u);
  EXPECT_EQ(status.access_time.seconds, 1000000000);
  EXPECT_EQ(status.access_time.nanoseconds, 123456789);
  EXPECT_EQ(status.modify_time.seconds, 1700000000);
  EXPECT_EQ(status.modify_time.nanoseconds, 987654321);

  ASSERT_EQ(symlink("f", "link"), 0);
  // `entry_status` describes the link itself; following it would report a regular file.
  ASSERT_EQ(entry_status("link", &status), 0);
  EXPECT_EQ(status.mode & mode_type_mask, mode_link);
}

// Of 07644 the leading 7 stands for the set-user-ID, set-group-ID and sticky bits; 0644 remains.
TEST_F(FilesTest, SetPermissionsNeverSetsSpecialBits) {
  write_file("f", "x");
  EXPECT_EQ(set_permissions("f", 07644), 0);
  EXPECT_EQ(permissions("f"), 0644u);
}

TEST_F(FilesTest, LastErrorIsKeptUntilTheNextFailure) {
  EXPECT_EQ(remove_file("missing"), -1);
  const LastError missing = last_error();
  write_file("f", "x");
  EXPECT_EQ(remove_file("f"), 0);  // a success leaves the error alone
  EXPECT_EQ(last_error_kind(), ErrorKind::missing);
  clear_last_error();
  EXPECT_EQ(last_error_kind(), ErrorKind::none);
  // Restoring brings back `errno` along with the kind and the text, so code that reads `errno`
  // directly sees the same failure.
  restore_last_error(missing);
  EXPECT_STREQ(last_error_text(), "No such file or directory");
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, RenameAcrossFileSystemsIsCrossDevice) {
  struct stat here {};
  struct stat shm {};
  // The error can only arise between two file systems, so the test is skipped where both
  // directories lie on one.
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system other than the scratch directory's";
  }
  write_file("f", "x");
  const std::string target = "/dev/shm/fileops-cross-" + std::to_string(getpid());
  EXPECT_EQ(rename_no_replace("f", target), -1);
  EXPECT_EQ(last_error_kind(), ErrorKind::cross_device);
  EXPECT_TRUE(exists("f"));
  // Normally there is nothing to remove; this cleans up outside the scratch directory if the
  // rename did go through.
  unlink(target.c_str());
}

TEST_F(FilesTest, RenameOverLinkReplacesOnlyALink) {
  write_file("target", "target data");
  write_file("moved", "moved data");
  write_file("plain", "plain data");
  ASSERT_EQ(symlink("target", "link"), 0);
  EXPECT_EQ(rename_over_link("moved", "plain"), -1);
  EXPECT_EQ(last_error_kind(), ErrorKind::exists);
  EXPECT_EQ(read_file("plain"), "plain data");
  EXPECT_EQ(rename_over_link("moved", "link"), 0);
  // `lstat` does not follow links, so a regular file here means that the link is gone. `stat`
  // would say the same of a link that survived.
  struct stat st {};
  ASSERT_EQ(lstat("link", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file("link"), "moved data");
  EXPECT_EQ(read_file("target"), "target data");
  EXPECT_FALSE(exists("moved"));
}

// The accepted form is ".", the name, ".fsuite-", 16 lowercase hexadecimal digits and ".part".
// With 250 letters this would make 280 characters, so the name is cut to 200, which gives 230. The
// check has to apply the same cut to recognise the result. The look-alikes each break the form,
// for instance with 15 or 17 digits or uppercase ones.
TEST_F(FilesTest, HiddenNamesCarryTheMarkAndAFreshToken) {
  const std::string first = hidden_name_beside("dir/data.bin");
  const std::string second = hidden_name_beside("dir/data.bin");
  EXPECT_NE(first, second);
  for (const std::string& hidden : {first, second}) {
    ASSERT_EQ(hidden.rfind("dir/", 0), 0u) << hidden;
    EXPECT_TRUE(is_marked_hidden_name(hidden.substr(4), "data.bin")) << hidden;
    EXPECT_FALSE(is_marked_hidden_name(hidden.substr(4), "data.bi")) << hidden;
  }
  // A long name is cut, and the hidden name stays within the name limit.
  const std::string long_name(250, 'L');
  const std::string cut = hidden_name_beside(long_name);
  EXPECT_LE(cut.size(), 255u);
  EXPECT_TRUE(is_marked_hidden_name(cut, long_name)) << cut;
  EXPECT_EQ(cut.rfind("." + long_name.substr(0, 200) + ".fsuite-", 0), 0u) << cut;
  for (const char* look_alike :
       {".data.bin.99999-1.part", ".data.bin.fsuite-0123456789ABCDEF.part",
        ".data.bin.fsuite-0123456789abcde.part", ".data.bin.fsuite-0123456789abcdef0.part",
        ".data.bin.fsuite-0123456789abcdef.tmp", "data.bin.fsuite-0123456789abcdef.part",
        "..fsuite-0123456789abcdef.part"}) {
    EXPECT_FALSE(is_marked_hidden_name(look_alike, "data.bin")) << look_alike;
  }
  EXPECT_TRUE(is_marked_hidden_name(".data.bin.fsuite-0123456789abcdef.part", "data.bin"));
}

// A hidden file is locked from the moment another process could see it, and writable by its
// owner while it is written.
TEST_F(FilesTest, AHiddenFileIsLockedWhileItIsWritten) {
  std::string hidden;
  const int fd = create_hidden_file(AT_FDCWD, "data.bin", 0444, hidden);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(is_marked_hidden_name(hidden, "data.bin")) << hidden;
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  // The requested mode is 0444; the owner's write bit is added to it.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A `flock` belongs to the open file and not to the process, so a second `open` meets the lock
  // as another process would.
  const int other = open(hidden.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  // Held, it is no leftover for a copy of its name.
  remove_leftover_parts(AT_FDCWD, "data.bin");
  EXPECT_TRUE(exists(hidden));
  // Closing the descriptor releases the lock, and the second one can then take it at once.
  close(fd);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

}  // namespace
}  // namespace fcore
