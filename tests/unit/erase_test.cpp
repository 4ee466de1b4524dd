#include "core/fileops/erase.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/fcore.h"
#include "core/platform/files.h"
#include "tests/unit/fileops_fixture.h"

namespace fcore {
namespace {

using testing_files::ScratchTest;

using EraseFileTest = ScratchTest;

TEST_F(EraseFileTest, DeletesAFile) {
  write_file("a.txt", "x");
  EXPECT_EQ(erase_file("a.txt", "ignored"), 0);
  EXPECT_FALSE(exists("a.txt"));
}

TEST_F(EraseFileTest, KeepsAReadOnlyFile) {
  write_file("ro.txt", "x");
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  clear_last_error();
  EXPECT_EQ(erase_file("ro.txt", ""), err_delete_source);
  EXPECT_EQ(last_error_kind(), ErrorKind::access);
  EXPECT_TRUE(exists("ro.txt"));
}

TEST_F(EraseFileTest, DeletesALinkNeverItsTarget) {
  write_file("target.txt", "x");
  ASSERT_EQ(chmod("target.txt", 0444), 0);
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(symlink("target.txt", "link"), 0);
  ASSERT_EQ(symlink("dir", "dirlink"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  for (const char* link : {"link", "dirlink", "dangling"}) {
    EXPECT_EQ(erase_file(link, ""), 0) << link;
    EXPECT_FALSE(exists(link)) << link;
  }
  EXPECT_EQ(read_file("target.txt"), "x");
  EXPECT_TRUE(exists("dir"));
}

TEST_F(EraseFileTest, RefusesDirectoriesAndMissingFiles) {
  ASSERT_EQ(mkdir("dir", 0755), 0);
  EXPECT_EQ(erase_file("dir", ""), err_delete_source);
  EXPECT_TRUE(exists("dir"));
  EXPECT_EQ(erase_file("missing", ""), err_delete_source);
  EXPECT_EQ(last_error_kind(), ErrorKind::missing);
}

using EnteredDirectoriesTest = ScratchTest;

TEST_F(EnteredDirectoriesTest, WhatTheWalkReadDecidesWhichRemovalIsTried) {
  // An entered directory that held a name when the walk read it is not tried, and a removal
  // climbs into no directory that held names besides its subdirectories: the walk comes to
  // those only after the subdirectories. On disk every directory here is empty but for the
  // subdirectory below it, so that a removal tried anyway would succeed.
  const NamesSeen none{false, false, true};
  const NamesSeen only_directories{true, false, true};
  const NamesSeen with_files{true, true, true};
  struct Case {
    const char* what;
    NamesSeen entered;
    NamesSeen top;
    uint64_t removed;
    bool a_left;
    bool top_left;
  } cases[] = {
      {"empty, in a top of directories", none, only_directories, 2, false, false},
      {"empty, in a top with files", none, with_files, 1, false, true},
      {"held a name when read", only_directories, only_directories, 0, true, true},
      {"names unknown: tried", NamesSeen{}, NamesSeen{}, 2, false, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(mkdir("top", 0755), 0);
    ASSERT_EQ(mkdir("top/a", 0755), 0);
    EnteredDirectories directories;
    EXPECT_EQ(directories.entered("top/", "top/a/", 2, false, c.entered, c.top), c.removed)
        << c.what;
    EXPECT_EQ(exists("top/a"), c.a_left) << c.what;
    EXPECT_EQ(exists("top"), c.top_left) << c.what;
    rmdir("top/a");
    rmdir("top");
  }
}

}  // namespace
}  // namespace fcore
