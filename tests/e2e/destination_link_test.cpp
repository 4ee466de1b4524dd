// End-to-end tests of a destination name that is a symbolic link: a copy or a move replaces
// the link itself, on one file system and across two, and never writes, replaces or makes
// the file the link points to. AGE and EXIST still judge the destination by what the link
// points to; a dangling link is an existing destination with the link's own times.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const std::string kVictim = "outside data, never to be written";

bool is_regular_entry(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_link_entry(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Writes a file at an absolute path with the modification time `mtime`.
void write_at(const std::string& path, const std::string& content, int64_t mtime) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
  set_modify_time(path, {mtime, 0});
}

class DestinationLinkTest : public ToolTest {};

// Where the source and the destination folder lie.
enum class Layout { one_file_system, tmpfs_to_disk, disk_to_tmpfs };

TEST_F(DestinationLinkTest, ALinkAtTheDestinationIsReplacedAndWhatItPointsToStays) {
  OtherFileSystemDir other(dir.path());
  struct Case {
    const char* tool;
    Layout layout;
    bool dangling;
  } cases[] = {
      {"fcopy", Layout::one_file_system, false}, {"fcopy", Layout::one_file_system, true},
      {"fcopy", Layout::tmpfs_to_disk, false},   {"fcopy", Layout::tmpfs_to_disk, true},
      {"fcopy", Layout::disk_to_tmpfs, false},   {"fmove", Layout::one_file_system, false},
      {"fmove", Layout::one_file_system, true},  {"fmove", Layout::tmpfs_to_disk, false},
      {"fmove", Layout::tmpfs_to_disk, true},    {"fmove", Layout::disk_to_tmpfs, false},
      {"fmove", Layout::disk_to_tmpfs, true},
  };
  int number = 0;
  for (const Case& c : cases) {
    if (c.layout != Layout::one_file_system && other.path().empty()) {
      GTEST_SKIP() << other.why_not();
    }
    const std::string here = dir / ("case" + std::to_string(++number));
    const std::string there = other.path() + "/case" + std::to_string(number);
    const std::string source_dir = c.layout == Layout::tmpfs_to_disk ? there : here;
    const std::string dest_dir = c.layout == Layout::disk_to_tmpfs ? there : here;
    // The link points out of the destination folder, to the source's file system. AGE is
    // off: a dangling link has its own time, the present.
    const std::string victim = source_dir + "/outside/victim.txt";
    const std::string pointed = c.dangling ? source_dir + "/outside/nothing.txt" : victim;
    fs::create_directories(source_dir + "/outside");
    fs::create_directories(dest_dir + "/d");
    write_at(victim, kVictim, kOld);
    write_at(source_dir + "/a.txt", "the source", kNew);
    ASSERT_EQ(symlink(pointed.c_str(), (dest_dir + "/d/a.txt").c_str()), 0);
    const NanoTime victim_time = modify_time(victim);

    const RunResult r = run(c.tool, {"-c", "-a", source_dir + "/a.txt", dest_dir + "/d/"});
    const std::string what = std::string(c.tool) + " case " + std::to_string(number);
    EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
    EXPECT_TRUE(is_regular_entry(dest_dir + "/d/a.txt")) << what;
    EXPECT_EQ(file_tail(dest_dir + "/d/a.txt", 100), "the source") << what;
    EXPECT_EQ(modify_time(dest_dir + "/d/a.txt").seconds, kNew) << what;
    EXPECT_EQ(file_tail(victim, 100), kVictim) << what;
    EXPECT_EQ(modify_time(victim), victim_time) << what;
    EXPECT_FALSE(fs::exists(source_dir + "/outside/nothing.txt")) << what;
    EXPECT_EQ(fs::exists(source_dir + "/a.txt"), std::string(c.tool) == "fcopy") << what;
    // Nothing else is left in the folder, no hidden copy either.
    EXPECT_EQ(tree_of(dest_dir + "/d"), std::vector<std::string>{"a.txt"}) << what;
  }
}

// AGE compares with what the link points to, EXIST finds a dangling link; what the run then
// does or leaves is the link's, never its target's.
TEST_F(DestinationLinkTest, AgeAndExistReadWhatTheLinkPointsTo) {
  struct Case {
    const char* title;
    std::vector<std::string> options;
    int64_t target_time;  // 0: the link dangles (its own time is the present)
    bool replaced;
  } cases[] = {
      {"AGE, older target", {}, kOld, true},
      {"AGE, newer target", {}, kNew + 1000, false},
      {"AGE, dangling link newer than the source", {}, 0, false},
      {"EXIST, dangling link", {"-a", "+e"}, 0, true},
      {"not EXIST, dangling link", {"-a", "+~e"}, 0, false},
  };
  for (const char* tool : {"fcopy", "fmove"}) {
    for (const Case& c : cases) {
      const std::string what = std::string(tool) + ", " + c.title;
      fs::remove_all(dir / "d");
      fs::remove_all(dir / "outside");
      dir.write("a.txt", "the source", kNew);
      dir.mkdir("d");
      std::string pointed = dir / "outside/nothing.txt";
      if (c.target_time != 0) {
        pointed = dir / "outside/victim.txt";
        dir.write("outside/victim.txt", kVictim, c.target_time);
      }
      ASSERT_EQ(symlink(pointed.c_str(), (dir / "d/a.txt").c_str()), 0);
      std::vector<std::string> args = {"-c"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {"a.txt", "d/"});
      const RunResult r = run(tool, args);
      EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
      EXPECT_EQ(is_regular_entry(dir / "d/a.txt"), c.replaced) << what;
      EXPECT_EQ(is_link_entry(dir / "d/a.txt"), !c.replaced) << what;
      EXPECT_EQ(dir.exists("a.txt"), !c.replaced || std::string(tool) == "fcopy") << what;
      if (c.replaced) {
        EXPECT_EQ(dir.read("d/a.txt"), "the source") << what;
      }
      if (c.target_time != 0) {
        EXPECT_EQ(dir.read("outside/victim.txt"), kVictim) << what;
      } else {
        EXPECT_FALSE(dir.exists("outside/nothing.txt")) << what;
      }
    }
  }
}

}  // namespace
}  // namespace e2e
