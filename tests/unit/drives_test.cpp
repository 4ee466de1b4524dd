/*
 * Checks how a path, existing or not, is traced to the directory, device and mount that stand for
 * it. The tests work in a scratch directory with one subdirectory and one file, and take expected
 * values from the system: stat for devices, statvfs for sizes, the mount table for types. Where a
 * second file system is needed, /dev/shm or /proc serves, and the check is skipped or left out if
 * that one does not fit.
 */
#include "core/platform/drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace fcore {
namespace {

namespace fs = std::filesystem;

class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.mkdir("sub");
    dir.write("file.txt", "x");
  }

  // Yields 0 for a path that stat cannot read, so the tests below take 0 to mean that the path is
  // not there.
  static dev_t device_of(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
  }

  test_support::ScratchDir dir;
  // Initialised from dir, so it must stay declared after it.
  const std::string scratch = dir.path();
};

// An existing directory comes back as spelled, trailing slash included, while a climb from a
// missing part ends without one. With nothing found, a relative path ends at "." and an absolute
// one at "/"; a leading "C:" is dropped.
TEST_F(DrivesTest, DriveOfAPathIsItsNearestExistingDirectory) {
  struct Case {
    std::string path;
    std::string directory;
  } cases[] = {
      {scratch + "/sub", scratch + "/sub"},
      {scratch + "/sub/", scratch + "/sub/"},
      {scratch + "/missing/deeper/", scratch},
      {scratch + "/sub/missing.txt", scratch + "/sub"},
      {scratch + "/file.txt/below", scratch},  // a file is no directory of the path
      {"C:" + scratch + "/missing/", scratch},
      {"", "."},
      {"no-such-dir-here/x/", "."},
      {"/no-such-dir-here/x/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(drive_directory(c.path), c.directory) << c.path;
}

TEST_F(DrivesTest, QueryReportsTheFileSystemOfTheNearestDirectory) {
  struct statvfs figures;
  ASSERT_EQ(statvfs(scratch.c_str(), &figures), 0);
  DriveSpace space;
  ASSERT_TRUE(disk_free_space(scratch + "/missing/deeper/", space));
  EXPECT_EQ(space.cluster_bytes, figures.f_frsize);
  EXPECT_EQ(space.total_clusters, figures.f_blocks);
  // Free space can change between the two queries, so it is only checked against bounds.
  EXPECT_GT(space.free_clusters, 0u);
  EXPECT_LE(space.free_clusters, space.total_clusters);
}

TEST_F(DrivesTest, QueryOfAnExistingDirectoryAnswersForItsOwnFileSystem) {
  // On a shared device both directories would give the same figures, and a climb too far would go
  // unnoticed.
  if (device_of("/dev/shm") == 0 || device_of("/dev/shm") == device_of(scratch)) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  struct statvfs figures;
  ASSERT_EQ(statvfs("/dev/shm", &figures), 0);
  for (const char* path : {"/dev/shm", "/dev/shm/", "/dev/shm/missing/deeper/"}) {
    DriveSpace space;
    ASSERT_TRUE(disk_free_space(path, space)) << path;
    EXPECT_EQ(space.total_clusters, figures.f_blocks) << path;
  }
}

TEST_F(DrivesTest, SameFileSystemFollowsTheDevice) {
  EXPECT_TRUE(same_file_system(scratch + "/sub/", scratch + "/missing/x"));
  if (device_of("/proc") == 0 || device_of("/proc") == device_of(scratch)) {
    GTEST_SKIP() << "no second file system at /proc";
  }
  EXPECT_FALSE(same_file_system(scratch, "/proc/self"));
}

// The type the system's mount table gives the file system mounted at `mount` ("" when
// nothing is mounted there).
std::string mounted_type(const std::string& mount) {
  std::ifstream table("/proc/self/mounts");
  std::string device, point, type, rest;
  std::string found;
  // getline takes the remainder of the line, so that the next round starts at a device name again.
  while (table >> device >> point >> type && std::getline(table, rest)) {
    if (point == mount) found = type;  // the last mount there is the one seen
  }
  return found;
}

TEST_F(DrivesTest, InMemoryFollowsTheFileSystemOfTheNearestDirectory) {
  if (mounted_type("/dev/shm") != "tmpfs") GTEST_SKIP() << "no tmpfs at /dev/shm";
  for (const char* path : {"/dev/shm", "/dev/shm/", "/dev/shm/missing/deeper/x.txt"}) {
    EXPECT_TRUE(drive_in_memory(path)) << path;
  }
  if (mounted_type("/proc") == "proc") {
    EXPECT_FALSE(drive_in_memory("/proc/self/"));
  }
  const std::string scratch_type = mounted_type(mount_point(scratch));
  if (!scratch_type.empty()) {
    EXPECT_EQ(drive_in_memory(scratch + "/sub/"), scratch_type == "tmpfs" || scratch_type == "ramfs")
        << scratch_type;
  }
}

TEST_F(DrivesTest, MountPointIsWhereTheDeviceBegins) {
  const std::string mount = mount_point(scratch + "/missing/x.txt");
  EXPECT_EQ(device_of(mount), device_of(scratch));
  // Any mount but the root has a parent on another device; the root has no parent to compare with.
  if (mount != "/") {
    EXPECT_NE(device_of(fs::path(mount).parent_path().string()), device_of(scratch));
  }
  // rfind from position 0 is a prefix test: it gives 0 only if scratch begins with mount.
  EXPECT_EQ(scratch.rfind(mount, 0), 0u) << mount << " does not lead to " << scratch;
  if (device_of("/proc") != 0 && device_of("/proc") != device_of("/")) {
    EXPECT_EQ(mount_point("/proc/self/"), "/proc");
  }
}

}  // namespace
}  // namespace fcore
