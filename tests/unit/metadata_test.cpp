/*
 * Checks the making and removing of whole directory chains on real directories, with paths mostly
 * relative to the scratch place of the fixture. make_dir_chain treats what follows the last
 * separator as a file name and creates only the levels before it; remove_dir_chain works from the
 * innermost level outwards until something stops it. Each test compares the returned code and then
 * looks at the file tree, since a code alone does not tell which levels changed.
 */
#include "core/fileops/metadata.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/unit/fileops_fixture.h"

namespace fcore {
namespace {

using testing_files::ScratchTest;

using DirChainTest = ScratchTest;

TEST_F(DirChainTest, MakeCreatesEveryLevelBeforeTheLastSeparator) {
  struct Case {
    const char* path;
    int result;
    std::vector<const char*> made;      // directories there afterwards
    std::vector<const char*> not_made;  // names not there afterwards
  } cases[] = {
      {"a/b/c.txt", chain_created, {"a", "a/b"}, {"a/b/c.txt"}},
      {"d/e/", chain_created, {"d", "d/e"}, {}},
      {"a/b/c.txt", chain_not_created, {"a/b"}, {"a/b/c.txt"}},  // all there: nothing changes
      {"plain.txt", chain_not_created, {}, {"plain.txt"}},
      {"f\\g/h", chain_created, {"f\\g"}, {"f", "f\\g/h"}},  // "\\" belongs to a name
      {"C:i/j/", chain_created, {"i", "i/j"}, {"C:i"}},  // the drive names the one file tree
      {"a/x/y/", chain_created, {"a/x", "a/x/y"}, {}},   // innermost decides
  };
  // The rows share one tree and depend on their order: the third expects the a/b that the first
  // made, and the last adds to the existing a and still reports chain_created.
  for (const Case& c : cases) {
    EXPECT_EQ(make_dir_chain(c.path), c.result) << c.path;
    for (const char* dir : c.made) {
      EXPECT_TRUE(S_ISDIR(status(dir).st_mode)) << c.path << ": " << dir;
    }
    for (const char* name : c.not_made) {
      EXPECT_FALSE(exists(name)) << c.path << ": " << name;
    }
  }
}

TEST_F(DirChainTest, MakeWorksOnAbsolutePaths) {
  EXPECT_EQ(make_dir_chain(absolute("p/q/")), chain_created);
  EXPECT_TRUE(exists("p/q"));
  // The root has no level left to make, so this counts as nothing created, not as a failure.
  EXPECT_EQ(make_dir_chain("/"), chain_not_created);
}

TEST_F(DirChainTest, MakeStopsWhenAContainingDirectoryCannotExist) {
  write_file("file", "x");
  // The innermost directory would be file/sub/deeper, but its parent cannot be made inside a
  // regular file. For "file/f" below, the innermost name is the file itself, hence the different
  // code.
  EXPECT_EQ(make_dir_chain("file/sub/deeper/f"), chain_parent_missing);
  EXPECT_FALSE(exists("file/sub"));
  // A file where the innermost directory should be is merely not created.
  EXPECT_EQ(make_dir_chain("file/f"), chain_not_created);
  EXPECT_EQ(read_file("file"), "x");
}

TEST_F(DirChainTest, RemoveTakesEmptyLevelsFromTheInside) {
  struct Case {
    const char* name;
    std::vector<const char*> dirs;   // made before
    std::vector<const char*> files;  // made before
    const char* path;
    int result;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  } cases[] = {
      {"last entry of its parent", {"a", "a/b"}, {}, "a/b/", chain_removed, {"a/b", "a"}, {}},
      {"parent holds a file", {"c", "c/d"}, {"c/keep"}, "c/d/", chain_kept, {"c/d"}, {"c"}},
      {"directory holds a file", {"e", "e/f"}, {"e/f/keep"}, "e/f/", chain_kept, {}, {"e/f"}},
      {"file path", {"g"}, {}, "g/name.txt", chain_removed, {"g"}, {}},
      {"drive", {"h", "h/i"}, {}, "C:h/i/", chain_removed, {"h/i", "h"}, {}},
      {"backslash in a name", {"k", "k\\l"}, {}, "k\\l/", chain_removed, {"k\\l"}, {"k"}},
      {"not there", {}, {}, "none/", chain_kept, {}, {}},
  };
  // Each row uses names of its own, because the tree is not cleared in between. The dirs are
  // listed from the outside in, as mkdir makes one level at a time.
  for (const Case& c : cases) {
    for (const char* dir : c.dirs) {
      ASSERT_EQ(mkdir(dir, 0755), 0) << c.name;
    }
    for (const char* file : c.files) {
      write_file(file, "x");
    }
    // The empty top sets no limit. chain_removed needs every level to go: with c/keep present, c/d
    // is removed but c stays, and the result is chain_kept.
    EXPECT_EQ(remove_dir_chain(c.path, ""), c.result) << c.name;
    for (const char* name : c.gone) {
      EXPECT_FALSE(exists(name)) << c.name << ": " << name;
    }
    for (const char* name : c.kept) {
      EXPECT_TRUE(exists(name)) << c.name << ": " << name;
    }
  }
}

TEST_F(DirChainTest, RemoveStopsAtARefusedAccess) {
  ASSERT_EQ(mkdir("a", 0755), 0);
  ASSERT_EQ(mkdir("a/b", 0755), 0);
  ASSERT_EQ(mkdir("a/b/c", 0755), 0);
  ASSERT_EQ(chmod("a/b", 0555), 0);
  // c goes, the read-only b stops the work, so a is not tried.
  EXPECT_EQ(remove_dir_chain("a/b/c/", ""), chain_access_refused);
  EXPECT_FALSE(exists("a/b/c"));
  EXPECT_TRUE(exists("a/b"));
}

TEST_F(DirChainTest, RemoveNeverClimbsAboveTheTopDirectory) {
  struct Case {
    const char* path;
    const char* top;
    int result;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  } cases[] = {
      {"p/q/src/sub/", "p/q/src/", chain_removed, {"p/q/src/sub", "p/q/src"}, {"p/q", "p"}},
      {"p/q/src/sub/", "p/q/src", chain_removed, {"p/q/src/sub", "p/q/src"}, {"p/q", "p"}},
      {"p/q/src/sub/", "p/q/src/sub/", chain_removed, {"p/q/src/sub"}, {"p/q/src"}},
      {"p/q/src/sub/", "", chain_removed, {"p/q/src/sub", "p/q/src", "p/q", "p"}, {}},
  };
  for (const Case& c : cases) {
    // Rebuilt for each row, since the rows leave different remains; the remove_all at the end of
    // the loop makes chain_created certain to be due again.
    ASSERT_EQ(make_dir_chain("p/q/src/sub/"), chain_created) << c.path;
    // The top itself may go, but nothing that contains it: with top "p/q/src" both sub and src are
    // removed and p/q stays. A trailing separator on the top makes no difference.
    EXPECT_EQ(remove_dir_chain(c.path, c.top), c.result) << c.path << " top " << c.top;
    for (const char* name : c.gone) EXPECT_FALSE(exists(name)) << c.path << ": " << name;
    for (const char* name : c.kept) EXPECT_TRUE(exists(name)) << c.path << ": " << name;
    std::filesystem::remove_all("p");
  }
  // An absolute top stops the climb just the same.
  ASSERT_EQ(make_dir_chain("p/q/src/sub/"), chain_created);
  EXPECT_EQ(remove_dir_chain(absolute("p/q/src/sub/"), absolute("p/q/src/")), chain_removed);
  EXPECT_FALSE(exists("p/q/src"));
  // p/q is empty by now, so only the top can have kept it.
  EXPECT_TRUE(exists("p/q"));
}

}  // namespace
}  // namespace fcore
