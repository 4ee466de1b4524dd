// End-to-end tests of deep walks and of what a recursive walk cannot do: a directory past
// the path limit, or one the user may not read, is reported with its cause, and every tool
// that walks ends with the failed-file status, so that `fcopy +r src/ bak/ && rm -rf src`
// never deletes what was not copied; a tree deeper than the descriptors the process may
// hold is walked whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

const std::string kLongName(200, 'd');
// Levels of 200-byte names below "src/": the 21st passes the path limit of 4095 bytes.
constexpr int kLevels = 22;
constexpr int kReachableLevels = 20;

class WalkUndoneTest : public ToolTest {
 protected:
  // src/a.txt, and a chain of directories with long names, each holding f.txt.
  void make_deep_tree(const std::string& top) {
    dir.write(top + "/a.txt", "a");
    int fd = open((dir / top).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < kLevels; ++level) {
      ASSERT_EQ(mkdirat(fd, kLongName.c_str(), 0755), 0);
      const int next = openat(fd, kLongName.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      ASSERT_GE(next, 0);
      fd = next;
      const int file = openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(file, 0);
      ASSERT_EQ(write(file, "f", 1), 1);
      close(file);
    }
    close(fd);
  }

  // The number of f.txt files in the chain below `top`.
  int files_in_chain(const std::string& top) {
    int count = 0;
    int fd = open((dir / top).c_str(), O_RDONLY | O_DIRECTORY);
    while (fd >= 0) {
      struct stat st;
      if (fstatat(fd, "f.txt", &st, 0) == 0) ++count;
      const int next = openat(fd, kLongName.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    return count;
  }
};

TEST_F(WalkUndoneTest, ADirectoryPastThePathLimitFailsEveryToolThatWalks) {
  struct Case {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"flist", {"+r", "src/"}},
      {"fcopy", {"+r", "src/", "bak/"}},
      {"fcomp", {"+r", "src/", "src/"}},
      {"ffind", {"+r", "[f]", "src/*.txt"}},
      {"fexec", {"-c", "+r", "[true", "~]", "src/*.txt"}},
      {"fdel", {"-c", "+r", "src/*.txt"}},
      {"fmove", {"-c", "+r", "src/", "moved/"}},
  };
  for (const Case& c : cases) {
    make_deep_tree("src");
    const RunResult r = run(c.tool, c.args);
    EXPECT_EQ(r.status, kFailedFileStatus) << c.tool << "\n" << r.err;
    const size_t at = r.err.find("ERROR: path too long, not entered: src/" + kLongName + "/");
    EXPECT_NE(at, std::string::npos) << c.tool << "\n" << r.err;
    EXPECT_NE(r.err.find("\nCAUSE: File name too long\n", at), std::string::npos) << c.tool;
    // The deepest file is never touched, whatever the tool.
    EXPECT_GE(files_in_chain("src"), kLevels - kReachableLevels) << c.tool;
    test_support::remove_tree(dir.path() + "/src");
  }
}

// A copy of the reachable part keeps the files the walk could reach, and a script chained
// with && stops before it deletes the source.
TEST_F(WalkUndoneTest, CopyOfATreePastThePathLimitCopiesWhatItReaches) {
  make_deep_tree("src");
  const RunResult r = run("fcopy", {"+r", "src/", "bak/"});
  EXPECT_EQ(r.status, kFailedFileStatus) << r.err;
  EXPECT_EQ(dir.read("bak/a.txt"), "a");
  EXPECT_EQ(files_in_chain("bak"), kReachableLevels);
  EXPECT_EQ(files_in_chain("src"), kLevels);
}

// A directory the user may not read: the tools run as an unprivileged user (root reads
// everything), where the system can run a program so.
TEST_F(WalkUndoneTest, ADirectoryThatCannotBeReadFailsTheWalk) {
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change to another user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  dir.write("src/a.txt", "a");
  dir.write("src/locked/b.txt", "b");
  dir.write("src/open/c.txt", "c");
  ASSERT_EQ(chmod((dir / "src/locked").c_str(), 0700), 0);
  dir.mkdir("bak");
  ASSERT_EQ(chmod((dir / "bak").c_str(), 0777), 0);
  struct Case {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"fcopy", {"+r", "src/", "bak/"}},
      {"flist", {"+r", "src/"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                     program_path(c.tool)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run("/usr/bin/setpriv", args);
    EXPECT_EQ(r.status, kFailedFileStatus) << c.tool << "\n" << r.err;
    EXPECT_NE(r.err.find("ERROR: directory not entered: src/locked/\nCAUSE: Permission denied\n"),
              std::string::npos)
        << c.tool << "\n" << r.err;
  }
  EXPECT_EQ(dir.read("bak/open/c.txt"), "c");
  EXPECT_FALSE(dir.exists("bak/locked/b.txt"));
}

// A walk deeper than the levels the process can hold open at once (a small descriptor
// limit) reaches every level all the same, copying and deleting in both walk orders.
TEST_F(WalkUndoneTest, ATreeDeeperThanTheDescriptorsHeldIsWalkedWhole) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit is not installed";
  constexpr int kDepth = 300;
  std::string path = "src";
  for (int level = 0; level < kDepth; ++level) {
    path += "/d";
    dir.write(path + "/f.txt", "f");
  }
  const auto limited = [&](const std::string& tool, std::vector<std::string> args) {
    args.insert(args.begin(), {"--nofile=128:128", "--", program_path(tool)});
    return run("/usr/bin/prlimit", args);
  };
  const auto count_files = [&](const std::string& top) {
    int count = 0;
    std::string level = top;
    for (int i = 0; i < kDepth; ++i) {
      level += "/d";
      if (dir.exists(level + "/f.txt")) ++count;
    }
    return count;
  };
  const RunResult copied = limited("fcopy", {"+r", "src/", "bak/"});
  EXPECT_EQ(copied.status, 0) << copied.err.substr(0, 500);
  EXPECT_EQ(count_files("bak"), kDepth);
  const RunResult listed = limited("flist", {"+r", "bak/"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find(std::to_string(kDepth) + " files and " + std::to_string(kDepth) +
                            " directories"),
            std::string::npos)
      << listed.out.substr(listed.out.size() > 300 ? listed.out.size() - 300 : 0);
  const RunResult deleted = limited("fdel", {"-c", "+r", "bak/*.txt"});
  EXPECT_EQ(deleted.status, 0) << deleted.err.substr(0, 500);
  EXPECT_EQ(count_files("bak"), 0);
  EXPECT_EQ(count_files("src"), kDepth);
}

}  // namespace
}  // namespace e2e
