// The named tree is the only tree a tool touches, even while another process swaps one of
// its directories for a link that leads out of it. A thread exchanges tree/d (a real
// directory) and tree/alt (a link to ../secret) as fast as it can while the tools walk the
// tree recursively; afterwards nothing of secret/ may have been read, written, moved or
// deleted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 12;
constexpr int kRounds = 30;
const std::string kSecret = "SECRET";

// Swaps two names of one directory until stopped.
class Swapper {
 public:
  Swapper(const std::string& first, const std::string& second)
      : thread_([this, first, second] {
          while (!stop_.load()) {
            renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
          }
        }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class TreeRaceTest : public ToolTest {
 protected:
  void SetUp() override {
    for (int i = 0; i < kFiles; ++i) dir.write("secret/f" + std::to_string(i), kSecret);
    fill_tree();
  }

  // The tree: tree/d with files of the secret's names, tree/alt a link to the secret. After
  // a run the swap may have left either name on the real directory.
  void fill_tree() {
    fs::remove_all(dir / "tree");
    for (int i = 0; i < kFiles; ++i) dir.write("tree/d/f" + std::to_string(i), "tree data");
    fs::create_directory_symlink("../secret", dir / "tree/alt");
  }

  // Every file of secret/ still there with its content, and no copy of it in `out`.
  void expect_secret_untouched(const std::string& what, std::string out = "") {
    if (out.empty()) out = dir / "out";
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "secret/f" + std::to_string(i);
      ASSERT_TRUE(dir.exists(name)) << what << ": " << name << " was moved or deleted";
      EXPECT_EQ(dir.read(name), kSecret) << what;
    }
    if (!fs::exists(out)) return;
    for (const auto& item : fs::recursive_directory_iterator(out)) {
      if (!item.is_regular_file()) continue;
      EXPECT_NE(file_tail(item.path().string(), 100), kSecret)
          << what << ": " << item.path().string() << " holds a file of secret/";
    }
  }

  // Moves the tree to `destination` (the directory `out`, as the run names it) while the swap
  // goes on, round after round.
  void move_rounds(const std::string& destination, const std::string& out) {
    for (int round = 0; round < kRounds; ++round) {
      {
        Swapper swap(dir / "tree/d", dir / "tree/alt");
        run("fmove", {"-c", "-b", "-t", "+r", "tree/*", destination});
      }
      expect_secret_untouched("fmove round " + std::to_string(round), out);
      if (HasFailure()) return;
      fs::remove_all(out);
      fill_tree();
    }
  }
};

TEST_F(TreeRaceTest, CopyNeverReadsThroughASwappedLink) {
  for (int round = 0; round < kRounds; ++round) {
    {
      Swapper swap(dir / "tree/d", dir / "tree/alt");
      run("fcopy", {"-b", "-t", "+r", "tree/[~.]*", "out/"});
    }
    expect_secret_untouched("fcopy round " + std::to_string(round));
    if (HasFailure()) return;
    fs::remove_all(dir / "out");
  }
}

TEST_F(TreeRaceTest, MoveNeverTakesFilesThroughASwappedLink) {
  move_rounds("out/", dir / "out");
}

// Across file systems a move copies, and deletes its sources after a flush of their copies.
TEST_F(TreeRaceTest, MoveAcrossFileSystemsNeverTakesFilesThroughASwappedLink) {
  OtherFileSystemDir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  move_rounds(other.path() + "/out/", other.path() + "/out");
}

// A link to a file of secret/ swapped in for the destination name, as fast as another process
// can, while a copy or a move replaces that name: the run replaces whichever entry holds the
// name at that moment, the old file or the link, and never writes through the link.
TEST_F(TreeRaceTest, ALinkSwappedInForTheDestinationIsNeverWrittenThrough) {
  OtherFileSystemDir other(dir.path());
  struct Case {
    const char* tool;
    std::string source_dir;
  };
  std::vector<Case> cases = {{"fcopy", dir / "src"}, {"fmove", dir / "src"}};
  if (!other.path().empty()) cases.push_back({"fmove", other.path() + "/src"});
  const std::string victim = dir / "secret/f0";
  const NanoTime victim_time = modify_time(victim);
  for (const Case& c : cases) {
    fs::create_directories(c.source_dir);
    for (int round = 0; round < kRounds; ++round) {
      const std::string what = std::string(c.tool) + " from " + c.source_dir + ", round " +
                               std::to_string(round);
      fs::remove_all(dir / "dst");
      dir.write("dst/a.txt", "old data", kOld);
      fs::create_symlink(victim, dir / "dst/spare");
      {
        const int fd = open((c.source_dir + "/a.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "new data", 8), 8);
        close(fd);
      }
      RunResult r;
      {
        Swapper swap(dir / "dst/a.txt", dir / "dst/spare");
        r = run(c.tool, {"-c", "-a", c.source_dir + "/a.txt", "dst/"});
      }
      ASSERT_EQ(r.status, 0) << what << "\n" << r.err;
      ASSERT_EQ(dir.read("secret/f0"), kSecret) << what;
      ASSERT_EQ(modify_time(victim), victim_time) << what;
      // The copy took one of the two names; the other holds the old file or the link.
      std::vector<std::string> names;
      for (const auto& item : fs::directory_iterator(dir / "dst")) {
        names.push_back(item.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      ASSERT_EQ(names, (std::vector<std::string>{"a.txt", "spare"})) << what;
      int copies = 0;
      for (const char* name : {"dst/a.txt", "dst/spare"}) {
        if (!fs::is_symlink(dir / name) && dir.read(name) == "new data") ++copies;
      }
      ASSERT_EQ(copies, 1) << what;
    }
  }
}

TEST_F(TreeRaceTest, DeleteNeverRemovesFilesThroughASwappedLink) {
  for (int round = 0; round < kRounds; ++round) {
    {
      Swapper swap(dir / "tree/d", dir / "tree/alt");
      run("fdel", {"-c", "-t", "+r", "tree/*"});
    }
    expect_secret_untouched("fdel round " + std::to_string(round));
    if (HasFailure()) return;
    fill_tree();
  }
}

}  // namespace
}  // namespace e2e
