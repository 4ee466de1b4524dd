// A directory listed again by a walk (after the walk deleted in it, say) is read through a
// descriptor opened anew, never through the one read before: a file system may answer a
// second reading of one descriptor with nothing. The new descriptor must hold the very
// directory the walk was in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/dirsearch.h"
#include "core/platform/tree_paths.h"
#include "tests/support/scratch_dir.h"

namespace fcore {
namespace {

namespace fs = std::filesystem;

bool not_dots(const void* /*context*/, std::string_view name) { return name != "." && name != ".."; }

class TreeListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"top/sub/a.txt", "top/sub/b.txt", "top/sub/c.txt", "top/x.txt"}) {
      dir.write(name, "data");
    }
    dir.mkdir("elsewhere/inner");
    dir.write("elsewhere/secret.txt", "keep");
    tree_root_add(dir / "top");
  }
  void TearDown() override { tree_roots_clear(); }

  // One listing of `path`: its names sorted, and the directory it read them from.
  struct Listing {
    bool opened = false;
    int error = 0;
    std::vector<std::string> names;
    std::shared_ptr<TreeDirectory> directory;
    std::string kept;  // the names as read, for a replay
  };
  static Listing list(const std::string& path, std::string* replay = nullptr) {
    Listing listing;
    FileEntry entry;
    bool via_link = false;
    DirSearchHandle search;
    ListingWay way;
    way.keep_listing = true;
    way.listed = replay;
    errno = 0;
    bool found = find_first(search, path, way, not_dots, nullptr, FoundEntry{entry, via_link});
    listing.error = errno;
    listing.opened = search != nullptr;
    if (!search) return listing;
    for (; found; found = find_next(*search, not_dots, nullptr, FoundEntry{entry, via_link})) {
      listing.names.push_back(entry.name);
    }
    std::sort(listing.names.begin(), listing.names.end());
    listing.directory = find_directory(*search);
    find_take_listing(*search, listing.kept);
    find_close(search);
    return listing;
  }

  static bool same_inode(int first, int second) {
    struct stat a {};
    struct stat b {};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }

  test_support::ScratchDir dir;
};

TEST_F(TreeListingTest, ADirectoryReadAgainIsReadThroughAFreshDescriptorOfTheSameDirectory) {
  // The named directory itself (opened as typed) and a level below it (through its parent).
  struct Case {
    std::string directory;
    std::string removed;
    std::vector<std::string> before;
    std::vector<std::string> after;
  } cases[] = {
      {"top/sub", "top/sub/b.txt", {"a.txt", "b.txt", "c.txt"}, {"a.txt", "c.txt"}},
      {"top", "top/x.txt", {"sub", "x.txt"}, {"sub"}},
  };
  for (const Case& c : cases) {
    const Listing first = list(dir / c.directory);
    ASSERT_TRUE(first.opened) << c.directory;
    EXPECT_EQ(first.names, c.before) << c.directory;
    ASSERT_EQ(unlink((dir / c.removed).c_str()), 0);

    const Listing second = list(dir / c.directory);
    ASSERT_TRUE(second.opened) << c.directory;
    EXPECT_EQ(second.names, c.after) << c.directory;
    ASSERT_TRUE(first.directory && second.directory);
    EXPECT_NE(first.directory.get(), second.directory.get()) << c.directory;
    EXPECT_NE(first.directory->fd, second.directory->fd) << c.directory;
    EXPECT_TRUE(same_inode(first.directory->fd, second.directory->fd)) << c.directory;

    // A listing that goes through the names kept reads nothing and opens nothing anew.
    std::string kept = second.kept;
    const Listing replayed = list(dir / c.directory, &kept);
    EXPECT_EQ(replayed.names, c.after) << c.directory;
    EXPECT_EQ(replayed.directory.get(), second.directory.get()) << c.directory;
  }
}

TEST_F(TreeListingTest, ADirectoryThatIsNoLongerTheOneReadFailsInsteadOfListingAnother) {
  struct Case {
    const char* what;
    void (*swap)(const test_support::ScratchDir&);
    int error;
  } cases[] = {
      {"a link to another directory",
       [](const test_support::ScratchDir& d) {
         fs::rename(d / "top/sub", d / "top/sub.old");
         fs::create_directory_symlink(d / "elsewhere", d / "top/sub");
       },
       ESTALE},
      {"another directory",
       [](const test_support::ScratchDir& d) {
         fs::rename(d / "top/sub", d / "top/sub.old");
         fs::create_directory(d / "top/sub");
       },
       ESTALE},
      {"a file",
       [](const test_support::ScratchDir& d) {
         fs::rename(d / "top/sub", d / "top/sub.old");
         d.write("top/sub", "now a file");
       },
       ESTALE},
      {"nothing: the directory was removed",
       [](const test_support::ScratchDir& d) { fs::remove_all(d / "top/sub"); }, ENOENT},
  };
  for (const Case& c : cases) {
    const Listing first = list(dir / "top/sub");
    ASSERT_TRUE(first.opened) << c.what;
    c.swap(dir);
    const Listing second = list(dir / "top/sub");
    EXPECT_FALSE(second.opened) << c.what;
    EXPECT_EQ(second.error, c.error) << c.what;
    EXPECT_TRUE(second.names.empty()) << c.what;
    // Put the tree back for the next case.
    fs::remove_all(dir / "top/sub");
    if (fs::exists(dir / "top/sub.old")) {
      fs::rename(dir / "top/sub.old", dir / "top/sub");
    } else {
      dir.write("top/sub/a.txt", "data");
    }
    tree_roots_clear();
    tree_root_add(dir / "top");
  }
  EXPECT_EQ(dir.read("elsewhere/secret.txt"), "keep");
}

}  // namespace
}  // namespace fcore
