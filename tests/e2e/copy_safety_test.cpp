// End-to-end tests of what a copy or a move leaves behind when it is cut short: a hard kill
// at any moment, a full disk during an overwrite. A copy is never seen half-written, and a
// move never loses a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

class CopySafetyTest : public ToolTest {};

TEST_F(CopySafetyTest, KilledOverwriteLeavesTheOldFileOrTheWholeCopy) {
  const std::string old_content(1000, 'o');
  dir.write("new.bin", std::string(8 << 20, 'n'), kNew);
  // The kills fall anywhere in twice the time of a whole run, start and end included.
  dir.write("dst.bin", old_content, kOld);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run("fcopy", {"new.bin", "dst.bin"}).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::uniform_int_distribution<unsigned> moment(0, static_cast<unsigned>(2 * whole.count()));
  std::mt19937 random(20240601);
  int old_seen = 0;
  int new_seen = 0;
  for (int run = 0; run < 30; ++run) {
    dir.write("dst.bin", old_content, kOld);
    const unsigned delay = moment(random);
    run_killed("fcopy", {"new.bin", "dst.bin"}, dir.path(), delay, SIGKILL);
    // A file cannot be linked over an existing name: the whole copy takes a hidden name
    // first and is renamed over the destination right after. A kill between those two calls
    // (a few microseconds, no system call closes the gap) leaves that hidden name beside an
    // untouched destination; it is then the complete copy, never a part of one.
    std::vector<std::string> names = tree_of(dir.path());
    if (names.size() == 3 && names[0].rfind(".dst.bin.", 0) == 0 &&
        names[0].size() > 5 && names[0].compare(names[0].size() - 5, 5, ".part") == 0) {
      ASSERT_EQ(file_size(dir / names[0]), int64_t{8} << 20) << names[0];
      ASSERT_EQ(file_tail(dir / names[0], 5), "nnnnn") << names[0];
      ASSERT_EQ(dir.read("dst.bin"), old_content) << delay;
      // The next copy that replaces the name removes what the killed one left.
      ASSERT_EQ(ToolTest::run("fcopy", {"new.bin", "dst.bin"}).status, 0);
      names = tree_of(dir.path());
      ASSERT_EQ(file_tail(dir / "dst.bin", 5), "nnnnn") << delay;
    }
    const std::vector<std::string> expected = {"dst.bin", "new.bin"};
    ASSERT_EQ(names, expected) << "after a kill at " << delay << " us";
    const int64_t size = file_size(dir / "dst.bin");
    if (size == static_cast<int64_t>(old_content.size())) {
      ASSERT_EQ(dir.read("dst.bin"), old_content) << delay;
      ++old_seen;
    } else {
      ASSERT_EQ(size, int64_t{8} << 20) << delay;
      ASSERT_EQ(modify_time(dir / "dst.bin").seconds, kNew) << delay;
      ASSERT_EQ(file_tail(dir / "dst.bin", 5), "nnnnn") << delay;
      ++new_seen;
    }
  }
  // Both outcomes came up, so the kills did fall in the middle of copies.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

// A hidden name with the suite's mark beside `name`.
std::string marked(const std::string& name, const std::string& token) {
  return "." + name + ".fsuite-" + token + ".part";
}

// Whether a bare name is a hidden name with the suite's mark beside `name`.
bool is_marked(const std::string& hidden, const std::string& name) {
  static const std::regex token(R"(\.fsuite-[0-9a-f]{16}\.part)");
  const std::string start = "." + name;
  return hidden.rfind(start, 0) == 0 && std::regex_match(hidden.substr(start.size()), token);
}

// The names in a directory that carry the suite's mark beside `name`.
std::vector<std::string> marked_names(const std::string& directory, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : tree_of(directory)) {
    if (is_marked(entry, name)) found.push_back(entry);
  }
  return found;
}

// A hidden copy that a copy stopped for good left beside a name (a regular file of this user
// with the suite's mark, held by no one) is removed by the next copy or move that replaces
// that name, on one file system and from another. Everything else that looks alike stays:
// the user's own files named as the suite once named its hidden files, read-only ones,
// another owner's, a link, a directory, a FIFO, a file with a second name, one that a running
// process holds, one with a token that is no token, another name's and one beside a name
// that the run only creates.
TEST_F(CopySafetyTest, OnlyAHiddenCopyThatNoOneHoldsGoesWithTheNextCopyOfItsName) {
  if (geteuid() != 0) GTEST_SKIP() << "another owner's file needs the superuser";
  OtherFileSystemDir other(dir.path());
  const std::string long_name = std::string(230, 'L');
  const std::string token = "0123456789abcdef";
  struct LookAlike {
    std::string name;
    enum Kind { file, read_only, other_owner, link, directory, fifo, second_name, held } kind;
  };
  const std::vector<LookAlike> look_alikes = {
      {".data.bin.99999-1.part", LookAlike::file},
      {".data.bin.2147483647-7.part", LookAlike::read_only},
      {".data.bin.99999999-1.part", LookAlike::file},  // a number above any process's
      {marked("data.bin", "1111111111111111"), LookAlike::read_only},
      {marked("data.bin", "2222222222222222"), LookAlike::other_owner},
      {marked("data.bin", "3333333333333333"), LookAlike::link},
      {marked("data.bin", "4444444444444444"), LookAlike::directory},
      {marked("data.bin", "7777777777777777"), LookAlike::fifo},
      {marked("data.bin", "5555555555555555"), LookAlike::second_name},
      {marked("data.bin", "6666666666666666"), LookAlike::held},
      {marked("data.bin", "0123456789ABCDEF"), LookAlike::file},
      {marked("data.bin", "0123456789abcde"), LookAlike::file},
      {".data.bin.fsuite.part", LookAlike::file},
      {marked("other.bin", token), LookAlike::file},
      {marked("fresh.bin", token), LookAlike::file},
  };
  const std::vector<std::string> leftovers = {marked("data.bin", token),
                                              marked(long_name.substr(0, 200), token)};
  struct Case {
    const char* tool;
    std::string source;
  };
  std::vector<Case> cases = {{"fcopy", dir / "src"}};
  if (!other.path().empty()) cases.push_back({"fmove", other.path() + "/src"});
  for (const Case& c : cases) {
    const std::string what = std::string(c.tool) + " from " + c.source;
    fs::remove_all(dir / "dst");
    fs::create_directories(c.source);
    for (const std::string& name : {std::string("data.bin"), long_name, std::string("fresh.bin")}) {
      std::ofstream(c.source + "/" + name) << "new";
    }
    for (const std::string& name : {std::string("data.bin"), long_name}) {
      dir.write("dst/" + name, "old", kOld);
    }
    dir.write("keep.txt", "the user's");
    int held = -1;
    for (const LookAlike& look : look_alikes) {
      const std::string path = dir / ("dst/" + look.name);
      switch (look.kind) {
        case LookAlike::link:
          ASSERT_EQ(symlink("data.bin", path.c_str()), 0);
          break;
        case LookAlike::directory:
          dir.mkdir("dst/" + look.name);
          break;
        case LookAlike::fifo:
          ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
          break;
        case LookAlike::second_name:
          ASSERT_EQ(link((dir / "keep.txt").c_str(), path.c_str()), 0);
          break;
        default:
          dir.write("dst/" + look.name, "the user's");
      }
      if (look.kind == LookAlike::read_only) {
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
      }
      if (look.kind == LookAlike::other_owner) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
      }
      if (look.kind == LookAlike::held) {
        held = open(path.c_str(), O_RDONLY);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
      }
    }
    for (const std::string& name : leftovers) dir.write("dst/" + name, "leftover");

    const RunResult r = run(c.tool, {"-c", "-a", c.source + "/*", "dst/"});
    EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
    EXPECT_EQ(dir.read("dst/data.bin"), "new") << what;
    EXPECT_EQ(dir.read("dst/" + long_name), "new") << what;
    for (const std::string& name : leftovers) EXPECT_FALSE(dir.exists("dst/" + name)) << what;
    for (const LookAlike& look : look_alikes) {
      EXPECT_TRUE(dir.exists("dst/" + look.name)) << what << ": " << look.name;
      if (look.kind != LookAlike::link && look.kind != LookAlike::directory &&
          look.kind != LookAlike::fifo) {
        EXPECT_EQ(dir.read("dst/" + look.name), "the user's") << what << ": " << look.name;
      }
    }
    EXPECT_EQ(dir.read("keep.txt"), "the user's") << what;
    // Let go by the process that held it, the held one goes with the next copy of its name.
    close(held);
    std::ofstream(c.source + "/data.bin") << "newer";
    const RunResult again = run(c.tool, {"-c", "-a", c.source + "/data.bin", "dst/"});
    EXPECT_EQ(again.status, 0) << what << "\n" << again.err;
    EXPECT_FALSE(dir.exists("dst/" + marked("data.bin", "6666666666666666"))) << what;
    EXPECT_TRUE(dir.exists("dst/" + marked("data.bin", "1111111111111111"))) << what;
  }
}

// Starts `tool` in `cwd` with its standard error going to `err_path`, held at the test point
// `point` (builds with the tests stop there). Returns its process id.
pid_t start_held(const std::string& tool, const std::vector<std::string>& args,
                 const std::string& cwd, const std::string& point, const std::string& err_path) {
  ProgramCall call(tool, args, {{"FSUITE_TEST_HOLD", point}});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, call.program().c_str(), &actions, nullptr, call.argv(), call.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + call.program());
  return pid;
}

// A copy that replaces a file holds its hidden name while it runs: a second copy of the same
// name meanwhile leaves it alone. Once the first is killed, what it left is a leftover that
// the next copy removes.
TEST_F(CopySafetyTest, AHiddenCopyOfARunningCopyStaysAndGoesOnceItIsKilled) {
  dir.write("one.bin", "first");
  dir.write("two.bin", "second");
  dir.write("three.bin", "third");
  dir.write("dst.bin", "old", kOld);
  const pid_t pid = start_held("fcopy", {"-c", "-a", "one.bin", "dst.bin"}, dir.path(),
                               "copy_under_hidden_name", dir / "err.txt");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the copy ended before it named its hidden copy: " << status;
  const std::vector<std::string> hidden = marked_names(dir.path(), "dst.bin");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(dir.read(hidden[0]), "first");

  const RunResult second = run("fcopy", {"-c", "-a", "two.bin", "dst.bin"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(dir.read("dst.bin"), "second");
  EXPECT_EQ(marked_names(dir.path(), "dst.bin"), hidden);

  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(marked_names(dir.path(), "dst.bin"), hidden);
  const RunResult third = run("fcopy", {"-c", "-a", "three.bin", "dst.bin"});
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(dir.read("dst.bin"), "third");
  EXPECT_EQ(marked_names(dir.path(), "dst.bin"), std::vector<std::string>{});
}

TEST_F(CopySafetyTest, FullDiskDuringAnOverwriteKeepsTheOldFile) {
  SmallFileSystem small(dir / "small", 512);
  if (!small.mounted()) GTEST_SKIP() << small.why_not();
  // 100 KB more than the old file passes the disk-space check, and a shorter file needs no
  // check; neither copy fits beside the old file. The longer one is moved by the system, the
  // shorter one through the transfer buffer, whose writes end part of the way.
  for (const size_t kb : {size_t{400}, size_t{250}}) {
    dir.write("small/data.bin", std::string(300 * 1024, 'o'), kOld);
    dir.write("data.bin", std::string(kb * 1024, 'n'), kNew);
    const RunResult r = run("fcopy", {"data.bin", "small/"});
    EXPECT_NE(r.err.find("ERROR: writing destin/depend failed\nCAUSE: No space left on device\n"),
              std::string::npos)
        << kb << " KB: " << r.err;
    EXPECT_EQ(r.status, 16) << "the error prompt answers Abort without CONFIRM";
    EXPECT_EQ(dir.read("small/data.bin"), std::string(300 * 1024, 'o'));
    EXPECT_EQ(tree_of(dir / "small"), (std::vector<std::string>{"data.bin"}));
  }
}

TEST_F(CopySafetyTest, KilledMoveAcrossFileSystemsNeverLosesAFile) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  constexpr int kFiles = 60;
  const auto content = [](int i) { return std::string(static_cast<size_t>(20000 + i), static_cast<char>('a' + i % 26)); };
  const auto make_source = [&](const std::string& name) {
    for (int i = 0; i < kFiles; ++i) dir.write(name + "/f" + std::to_string(i), content(i), kOld);
  };
  // The kills fall anywhere in the time of a whole run.
  make_source("whole");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run("fmove", {"-c", "+r", dir / "whole/", other.path() + "/whole/"}).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::uniform_int_distribution<unsigned> moment(0, static_cast<unsigned>(whole.count()));
  std::mt19937 random(7);
  // Hard kills, then interrupts, which end the run through its handler.
  for (int run = 0; run < 24; ++run) {
    const int signal_number = run < 12 ? SIGKILL : run < 18 ? SIGINT : SIGTERM;
    const std::string from = dir / ("src" + std::to_string(run));
    const std::string to = other.path() + "/dst" + std::to_string(run);
    make_source("src" + std::to_string(run));
    const unsigned delay = moment(random);
    run_killed("fmove", {"-c", "+r", from + "/", to + "/"}, dir.path(), delay, signal_number);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "/f" + std::to_string(i);
      const bool at_source = file_size(from + name) >= 0;
      const bool at_dest = file_size(to + name) >= 0;
      ASSERT_TRUE(at_source || at_dest) << name << " lost after a kill at " << delay << " us";
      if (at_source) {
        ASSERT_EQ(dir.read("src" + std::to_string(run) + name), content(i));
      }
      if (at_dest) {
        ASSERT_EQ(file_tail(to + name, 100000), content(i)) << name << " at " << delay;
      }
    }
    // No half-made copy is left under any name.
    for (const std::string& name : tree_of(to)) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    // The same move run again finishes it: every file at the destination, none left behind.
    const RunResult again = ToolTest::run("fmove", {"-c", "+r", from + "/", to + "/"});
    ASSERT_EQ(again.status, 0) << "after a kill at " << delay << " us\n" << again.err;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "/f" + std::to_string(i);
      ASSERT_EQ(file_size(from + name), -1) << name << " after a kill at " << delay << " us";
      ASSERT_EQ(file_tail(to + name, 100000), content(i)) << name << " at " << delay;
    }
  }
}

TEST_F(CopySafetyTest, LinkMovedAcrossFileSystemsStaysALink) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  dir.write("target.txt", "the target", kOld);
  ASSERT_EQ(symlink("target.txt", (dir / "link.txt").c_str()), 0);
  const RunResult r = run("fmove", {"-c", "link.txt", other.path() + "/"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat((other.path() + "/link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  char text[64] = {};
  ASSERT_GT(readlink((other.path() + "/link.txt").c_str(), text, sizeof text - 1), 0);
  EXPECT_STREQ(text, "target.txt");
  EXPECT_FALSE(dir.exists("link.txt"));
  EXPECT_EQ(dir.read("target.txt"), "the target");
}

// Sets or clears the immutable mark of a file, which keeps even the superuser from deleting
// it; false where the file system or the user's rights do not allow it.
bool set_immutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

// A source written again between the flush of its copy and its deletion is not the file
// that was copied: it stays, reported, and the run ends with 4; the sources that did not
// change go. The run is held between the flush and the deletions.
TEST_F(CopySafetyTest, ASourceChangedAfterItsCopyStays) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  for (const char* name : {"grown", "replaced", "same"}) dir.write(std::string("src/") + name, "old data", kOld);
  const std::string err_path = dir / "err.txt";
  const pid_t pid = start_held("fmove", {"-c", "src/*", other.path() + "/"}, dir.path(),
                               "moves_flushed", err_path);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the move ended before its flush: " << status;
  // One source grows; another is replaced by a new file of the same size and time.
  dir.write("src/grown", "old data and more", kOld);
  dir.write("src/new", "new data", kOld);
  ASSERT_EQ(rename((dir / "src/new").c_str(), (dir / "src/replaced").c_str()), 0);
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  const std::string err = dir.read("err.txt");
  for (const char* name : {"grown", "replaced"}) {
    EXPECT_NE(err.find(std::string("src/") + name +
                       "\nERROR: erasing source/target failed\nCAUSE: File changed while it was read\n"),
              std::string::npos)
        << name << "\n" << err;
    EXPECT_EQ(file_tail(other.path() + "/" + name, 100), "old data") << name;
  }
  EXPECT_EQ(dir.read("src/grown"), "old data and more");
  EXPECT_EQ(dir.read("src/replaced"), "new data");
  EXPECT_FALSE(dir.exists("src/same"));
  EXPECT_EQ(file_tail(other.path() + "/same", 100), "old data");
}

TEST_F(CopySafetyTest, ASourceThatStaysAfterItsMoveFailsTheRun) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  for (int i = 0; i < 5; ++i) dir.write("src/f" + std::to_string(i), "file " + std::to_string(i), kOld);
  if (!set_immutable(dir / "src/f3", true)) GTEST_SKIP() << "no immutable files here";
  const RunResult r = run("fmove", {"-c", "src/*", other.path() + "/"});
  set_immutable(dir / "src/f3", false);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_NE(r.err.find("src/f3\nERROR: erasing source/target failed\nCAUSE: Operation not permitted\n"),
            std::string::npos)
      << r.err;
  // Its copy is whole, and so is the source that stayed; the others moved.
  EXPECT_EQ(dir.read("src/f3"), "file 3");
  EXPECT_EQ(file_tail(other.path() + "/f3", 100), "file 3");
  EXPECT_EQ(tree_of(dir / "src"), (std::vector<std::string>{"f3"}));
}

}  // namespace
}  // namespace e2e
