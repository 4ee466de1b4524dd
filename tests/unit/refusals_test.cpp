// What a file system refused once is not asked again for every file: the memory holds for
// the whole file system and nothing else, only a real refusal goes into it, and copies into a
// file system that refuses both unnamed files and renames that never replace still take
// their names whole, never over a file.
#include "core/platform/refusals.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/platform/files.h"
#include "core/platform/hidden_names.h"
#include "core/platform/tree_paths.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/sftp_mount.h"

namespace fcore {
namespace {

namespace fs = std::filesystem;

class RefusalsTest : public ::testing::Test {
 protected:
  void SetUp() override { forget_refusals(); }
  void TearDown() override {
    forget_refusals();
    tree_roots_clear();
  }

  static std::shared_ptr<TreeDirectory> directory_of(const std::string& path) {
    return tree_place(path + "/x").directory;
  }

  test_support::ScratchDir dir;
};

TEST_F(RefusalsTest, ARefusalHoldsForItsFileSystemAndForNothingElse) {
  dir.mkdir("a");
  dir.mkdir("b");
  tree_root_add(dir.path());
  const auto a = directory_of(dir / "a");
  const auto b = directory_of(dir / "b");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(refused_before(a.get(), Refusal::unnamed_file));
  note_refusal(a.get(), Refusal::unnamed_file);
  EXPECT_TRUE(refused_before(a.get(), Refusal::unnamed_file));
  EXPECT_TRUE(refused_before(b.get(), Refusal::unnamed_file));  // another directory of it
  EXPECT_FALSE(refused_before(b.get(), Refusal::rename_no_replace));
  EXPECT_FALSE(refused_before(nullptr, Refusal::unnamed_file));

  struct stat memory {};
  struct stat scratch {};
  if (stat("/dev/shm", &memory) == 0 && stat(dir.path().c_str(), &scratch) == 0 &&
      memory.st_dev != scratch.st_dev) {
    test_support::ScratchDir other("/dev/shm");
    tree_root_add(other.path());
    const auto elsewhere = directory_of(other.path());
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(refused_before(elsewhere.get(), Refusal::unnamed_file));
  }
}

TEST_F(RefusalsTest, AnInvalidRenameIsNoRefusalOfTheFlag) {
  // A directory renamed into itself fails with EINVAL with the flag and without it: the file
  // system did not refuse the flag, and later renames still ask for it.
  dir.mkdir("top/inner");
  tree_root_add(dir.path());
  EXPECT_NE(rename_no_replace(dir / "top", dir / "top/inner/top"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "top/inner"));
  EXPECT_FALSE(refused_before(directory_of(dir / "top/inner").get(), Refusal::rename_no_replace));
  EXPECT_FALSE(refused_before(directory_of(dir.path()).get(), Refusal::rename_no_replace));
}

TEST_F(RefusalsTest, CopiesIntoAFuseMountRememberWhatItRefusedAndStillNeverReplace) {
  dir.mkdir("served/a");
  dir.mkdir("served/b");
  dir.mkdir("mount");
  dir.write("source.txt", "new data");
  dir.write("served/b/taken.txt", "old data");
  test_support::SftpMount mount(dir / "served", dir / "mount");
  if (!mount.available()) GTEST_SKIP() << mount.why_not();
  // The directories held open on the mount are let go before it is unmounted.
  struct Release {
    ~Release() { tree_roots_clear(); }
  } release;
  tree_root_add(dir / "mount");
  SystemStatus source;
  ASSERT_EQ(path_status(dir / "source.txt", &source), 0);

  auto copy = [&](const std::string& destination, CommitRule rule) {
    CopyTarget target;
    if (begin_copy(destination, source, target) != 0) return -100;
    const std::string_view content = "new data";
    const auto* bytes = reinterpret_cast<const std::byte*>(content.data());
    if (write_some(target.file(), bytes, content.size()) != 8) return -101;
    return commit_copy(target, rule);
  };

  EXPECT_EQ(copy(dir / "mount/a/one.txt", CommitRule::replace), 0);
  const auto a = directory_of(dir / "mount/a");
  EXPECT_TRUE(refused_before(a.get(), Refusal::unnamed_file));
  EXPECT_TRUE(refused_before(a.get(), Refusal::rename_no_replace));

  // Told by the memory, not by the file system, the next copies take the same ways.
  EXPECT_EQ(copy(dir / "mount/b/two.txt", CommitRule::replace), 0);
  EXPECT_EQ(copy(dir / "mount/b/taken.txt", CommitRule::new_name_only), commit_name_taken);
  EXPECT_EQ(dir.read("served/a/one.txt"), "new data");
  EXPECT_EQ(dir.read("served/b/two.txt"), "new data");
  EXPECT_EQ(dir.read("served/b/taken.txt"), "old data");
  EXPECT_EQ(copy(dir / "mount/b/taken.txt", CommitRule::replace), 0);
  EXPECT_EQ(dir.read("served/b/taken.txt"), "new data");
  // A move into the mount from another file system is one across devices, told without a
  // look at the name; nothing moves.
  dir.write("local/moved.txt", "local data");
  tree_root_add(dir / "local");
  EXPECT_NE(rename_no_replace(dir / "local/moved.txt", dir / "mount/a/moved.txt"), 0);
  EXPECT_EQ(last_error_kind(), ErrorKind::cross_device);
  EXPECT_EQ(dir.read("local/moved.txt"), "local data");
  EXPECT_FALSE(dir.exists("served/a/moved.txt"));
  // No hidden name is left behind.
  for (const char* folder : {"served/a", "served/b"}) {
    for (const auto& item : fs::directory_iterator(dir / folder)) {
      EXPECT_NE(item.path().filename().string().front(), '.') << item.path();
    }
  }
}

TEST_F(RefusalsTest, OnlyADirectoryTheRunDidNotMakeIsReadForLeftovers) {
  // A directory the run made holds nothing an earlier run left: a copy there does not read
  // its names. Any other directory is still cleaned.
  tree_root_add(dir.path());
  ASSERT_EQ(make_directory(dir / "made"), 0);
  dir.mkdir("found");
  const std::string leftover = ".x.txt.fsuite-0123456789abcdef.part";
  for (const char* folder : {"made", "found"}) {
    dir.write(std::string(folder) + "/" + leftover, "part");
    const TreePlace place = tree_place(dir / folder + "/x.txt");
    ASSERT_TRUE(place.directory) << folder;
    remove_leftover_parts(place.at(), place.name, place.directory.get());
  }
  EXPECT_TRUE(dir.exists("made/" + leftover));
  EXPECT_FALSE(dir.exists("found/" + leftover));
}

}  // namespace
}  // namespace fcore
