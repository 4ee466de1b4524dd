// A walk that reads a directory again after it deleted in it (fdel removing directories with
// +sID) opens the directory anew: over a network file system a second reading of the first
// descriptor answered nothing, and every directory stayed with status 0. On a FUSE mount the
// run leaves what it leaves on a local directory; and the directory opened anew is the one
// the walk was in, never a link swapped in for it.
#include <fcntl.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_tool.h"
#include "tests/support/sftp_mount.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class ListingAgainTest : public ToolTest {
 protected:
  // A small tree in `root`: files at every level, folders two deep, an empty one.
  static void fill(const std::string& root) {
    const char* files[] = {"d/f1", "d/f2", "d/a/g1", "d/a/g2", "d/a/b/h1", "d/a/b/h2",
                           "d/c/k1", "d/c/k2", "d/c/k3"};
    for (const char* name : files) {
      const fs::path path = fs::path(root) / name;
      fs::create_directories(path.parent_path());
      FILE* file = fopen(path.c_str(), "w");
      ASSERT_NE(file, nullptr) << path;
      fputs("data\n", file);
      fclose(file);
    }
    fs::create_directories(fs::path(root) / "d/e");
  }

  // Every path below `root`, sorted.
  static std::vector<std::string> left(const std::string& root) {
    std::vector<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      paths.push_back(fs::relative(item.path(), root).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  RunResult run_in(const std::string& cwd, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.cwd = cwd;
    return run_tool("fdel", options);
  }
};

TEST_F(ListingAgainTest, RemovingDirectoriesOnAFuseMountLeavesWhatItLeavesLocally) {
  dir.mkdir("local");
  dir.mkdir("served");
  dir.mkdir("mount");
  test_support::SftpMount mount(dir / "served", dir / "mount");
  if (!mount.available()) GTEST_SKIP() << mount.why_not();
  fill(dir / "local");
  fill(dir / "mount");
  ASSERT_EQ(left(dir / "served"), left(dir / "local"));

  struct Case {
    std::vector<std::string> args;
    bool whole_tree;  // the local run removes everything
  } cases[] = {
      {{"-c", "-t", "+r", "+sID", "d/", "d/"}, true},
      {{"-c", "-t", "+r", "+sID", "d/*"}, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string>& args = c.args;
    const RunResult local = run_in(dir / "local", args);
    const RunResult remote = run_in(dir / "mount", args);
    EXPECT_EQ(remote.status, local.status) << args.back() << remote.err;
    EXPECT_EQ(remote.err, local.err) << args.back();
    // What stays is read on the served directory itself, past every cache of the mount.
    EXPECT_EQ(left(dir / "served"), left(dir / "local")) << args.back();
    if (c.whole_tree) {
      EXPECT_TRUE(left(dir / "served").empty()) << args.back();
    }
    fs::remove_all(dir / "local/d");
    fs::remove_all(dir / "mount/d");
    fill(dir / "local");
    fill(dir / "mount");
  }
}

TEST_F(ListingAgainTest, ADirectorySwappedForALinkIsNeverListedThroughTheLink) {
  // tree/d and tree/alt (a link to ../secret) trade places as fast as they can while fdel
  // deletes the tree's files and removes its directories: what it reads again must be the
  // directory it was in, so secret/ keeps every file.
  for (int i = 0; i < 12; ++i) dir.write("secret/s" + std::to_string(i), "SECRET");
  dir.write("secret/inner/s", "SECRET");
  for (int round = 0; round < 20; ++round) {
    fs::remove_all(dir / "tree");
    for (int i = 0; i < 12; ++i) dir.write("tree/d/f" + std::to_string(i), "tree data");
    dir.write("tree/d/sub/f", "tree data");
    fs::create_directory_symlink("../secret", dir / "tree/alt");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      const std::string first = dir / "tree/d";
      const std::string second = dir / "tree/alt";
      while (!stop.load()) {
        renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
      }
    });
    const RunResult result = run("fdel", {"-c", "-t", "+r", "+sID", "tree/"});
    stop = true;
    swapper.join();
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(dir.read("secret/s" + std::to_string(i)), "SECRET")
          << "round " << round << "\n" << result.out << result.err;
    }
    ASSERT_EQ(dir.read("secret/inner/s"), "SECRET") << "round " << round;
  }
}

}  // namespace
}  // namespace e2e
