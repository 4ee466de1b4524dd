// Which file systems wait for a server on every call: by the kind the system reports, and
// on real mounts (the scratch directory's disk, memory, and a FUSE mount where one can be
// made).
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/platform/drives.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sftp_mount.h"

namespace fcore {
namespace {

// The kind is the number that statfs reports as f_type. Testing by number covers file systems that
// a test machine can hardly mount. FUSE counts as network whatever serves it, since the kind does
// not tell.
TEST(FileSystemWaitTest, KindsOfFileSystem) {
  struct Case {
    const char* what;
    // Values such as 0xFF534D42 do not fit a signed 32-bit number; this type holds them without a
    // sign.
    uint64_t kind;
    FileSystemWait wait;
  } cases[] = {
      {"FUSE (sshfs, GlusterFS)", 0x65735546, FileSystemWait::network},
      {"NFS", 0x6969, FileSystemWait::network},
      {"SMB", 0x517B, FileSystemWait::network},
      {"SMB2", 0xFE534D42, FileSystemWait::network},
      {"CIFS", 0xFF534D42, FileSystemWait::network},
      {"Ceph", 0x00C36400, FileSystemWait::network},
      {"9P", 0x01021997, FileSystemWait::network},
      {"AFS", 0x5346414F, FileSystemWait::network},
      {"kAFS", 0x6B414653, FileSystemWait::network},
      {"Lustre", 0x0BD00BD0, FileSystemWait::network},
      {"GFS2", 0x01161970, FileSystemWait::network},
      {"OCFS2", 0x7461636F, FileSystemWait::network},
      {"Coda", 0x73757245, FileSystemWait::network},
      {"ext4", 0xEF53, FileSystemWait::local},
      {"tmpfs", 0x01021994, FileSystemWait::local},
      {"xfs", 0x58465342, FileSystemWait::local},
      {"btrfs", 0x9123683E, FileSystemWait::local},
      {"overlay", 0x794C7630, FileSystemWait::local},
      {"proc", 0x9FA0, FileSystemWait::local},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_system_wait_of_kind(c.kind), c.wait) << c.what;
  }
}

// Holds only where the scratch directory lies on a local file system.
TEST(FileSystemWaitTest, LocalFileSystemsDoNotWait) {
  test_support::ScratchDir dir;
  dir.write("file.txt", "x");
  EXPECT_EQ(file_system_wait(dir.path()), FileSystemWait::local);
  // A path still to be made belongs to its nearest existing directory.
  EXPECT_EQ(file_system_wait(dir / "missing/deeper/"), FileSystemWait::local);
  const int fd = open((dir / "file.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(file_system_wait_of(fd), FileSystemWait::local);
  close(fd);
  // A descriptor that cannot be queried gives a third answer, neither local nor network.
  EXPECT_EQ(file_system_wait_of(-1), FileSystemWait::unknown);

  struct statfs figures {};
  // /dev/shm may be absent or a plain directory, so it is checked only when it reports the tmpfs
  // kind from the table above.
  if (statfs("/dev/shm", &figures) == 0 && figures.f_type == 0x01021994) {
    EXPECT_EQ(file_system_wait("/dev/shm"), FileSystemWait::local);
  }
}

TEST(FileSystemWaitTest, AFuseMountWaits) {
  test_support::ScratchDir dir;
  dir.mkdir("served/sub");
  dir.mkdir("mount");
  // Declared after dir, so it is destroyed before the directory it is mounted in.
  test_support::SftpMount mount(dir / "served", dir / "mount");
  if (!mount.available()) GTEST_SKIP() << mount.why_not();
  EXPECT_EQ(file_system_wait(dir / "mount"), FileSystemWait::network);
  EXPECT_EQ(file_system_wait(dir / "mount/sub/not-yet/"), FileSystemWait::network);
  const int fd = open((dir / "mount/sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(file_system_wait_of(fd), FileSystemWait::network);
  // An open descriptor would keep the mount busy, so it is closed before mount goes out of scope.
  close(fd);
  // The same files reached by their own path are local: the answer follows the path taken, not the
  // data behind it.
  EXPECT_EQ(file_system_wait(dir / "served"), FileSystemWait::local);
}

}  // namespace
}  // namespace fcore
