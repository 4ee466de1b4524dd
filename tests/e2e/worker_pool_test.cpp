// End-to-end tests of the runs whose per-file work goes to worker threads (fdel's deletes,
// ffind's scans): whatever the number of workers (FSUITE_THREADS), a run writes the same
// bytes and leaves the same files as a run on one thread, questions and failures included;
// and a delete interrupted or killed at any moment leaves a listing that names the files that
// are gone.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/run_tool.h"
#include "e2e/transfer_support.h"

namespace e2e {
namespace {

// What a run showed and left.
struct Outcome {
  RunResult result;
  std::vector<std::string> left;
};

class WorkerPoolTest : public ToolTest {
 protected:
  WorkerPoolTest() = default;
  explicit WorkerPoolTest(const std::string& parent) : ToolTest(parent) {}

  // A tree with hits of "needle" in many files and the failures a run can meet: read-only
  // files (which a delete refuses, whoever runs it), FIFOs and dangling links (which a scan
  // cannot open), an empty file and a hidden one.
  void make_tree() {
    test_support::remove_tree(dir / "t");
    for (int d = 0; d < 5; ++d) {
      const std::string sub = "t/d" + std::to_string(d) + "/";
      for (int i = 0; i < 40; ++i) {
        std::string content = "line one\n";
        for (int l = 0; l < i % 7; ++l) content += (l % 2 == 0 ? "a needle here\n" : "hay\n");
        dir.write(sub + "f" + std::to_string(i) + ".txt", content, kOld + i);
      }
      dir.write(sub + "deeper/g.txt", "needle needle\n", kOld);
      dir.write(sub + ".hidden", "needle\n", kOld);
      dir.write(sub + "empty", "", kOld);
      chmod((dir / (sub + "f3.txt")).c_str(), 0444);
      chmod((dir / (sub + "f17.txt")).c_str(), 0444);
      ASSERT_EQ(mkfifo((dir / (sub + "pipe")).c_str(), 0644), 0);
      ASSERT_EQ(symlink("missing", (dir / (sub + "dangling")).c_str()), 0);
      // Listings show their times: the same in every run.
      const struct timespec old_times[2] = {{kOld, 0}, {kOld, 0}};
      for (const char* name : {"pipe", "dangling"}) {
        ASSERT_EQ(utimensat(AT_FDCWD, (dir / (sub + name)).c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);
      }
    }
    dir.write("t/top.txt", "needle\n", kOld);
    // More hit lines than a scan keeps for a later showing: its lines are written by a scan
    // of its own in the file's turn.
    std::string many;
    for (int i = 0; i < many_needles; ++i) many += "a needle\n";
    dir.write("t/d2/many.txt", many, kOld);
  }

  static constexpr int many_needles = 12000;

  Outcome run_with(const std::string& tool, const std::vector<std::string>& args,
                   const std::string& workers, const std::string& input = "") {
    make_tree();
    Outcome outcome;
    outcome.result = run(tool, args, input, {{"FSUITE_THREADS", workers}});
    outcome.left = tree_of(dir / "t");
    return outcome;
  }

  // Runs `args` with 1, 2 and 8 workers and with the workers the run takes by itself, and
  // expects the same output, status and leftovers; returns the run on one worker.
  Outcome expect_same_runs(const std::string& tool, const std::vector<std::string>& args,
                           const std::string& input = "") {
    const Outcome one = run_with(tool, args, "1", input);
    for (const char* workers : {"2", "8", ""}) {
      const Outcome many = run_with(tool, args, workers, input);
      EXPECT_EQ(many.result.out, one.result.out) << tool << " with " << workers << " workers";
      EXPECT_EQ(many.result.err, one.result.err) << tool << " with " << workers << " workers";
      EXPECT_EQ(many.result.status, one.result.status) << workers;
      EXPECT_EQ(many.left, one.left) << workers;
    }
    return one;
  }

  // The deletes of the tree with each number of workers.
  void check_deletes();
  // Deletes interrupted and killed at random moments with each number of workers.
  void check_interrupted_deletes();
};

TEST_F(WorkerPoolTest, ScanShowsTheSameWhateverTheWorkers) {
  const Outcome plain = expect_same_runs("ffind", {"+r", "[needle", "hay]", "t/"});
  EXPECT_NE(plain.result.out.find("(needle), "), std::string::npos);
  // The file of many hits has its whole line, once.
  const size_t many = plain.result.out.find("t/d2/many.txt(needle)");
  ASSERT_NE(many, std::string::npos);
  const std::string line = plain.result.out.substr(many, plain.result.out.find('\n', many) - many);
  EXPECT_EQ(static_cast<int>(std::count(line.begin(), line.end(), ',')), many_needles);
  EXPECT_NE(line.find(", 12000"), std::string::npos);
  EXPECT_EQ(plain.result.out.find("t/d2/many.txt(needle)", many + 1), std::string::npos);
  EXPECT_NE(plain.result.err.find("CAUSE: Not a regular file\n"), std::string::npos);
  // Every word's report with JABBER, a placeholder word, the listing of every file.
  expect_same_runs("ffind", {"+j", "+r", "[hay", "~", "needle]", "t/"});
  // A question per file, answered in turn.
  std::string answers;
  for (int i = 0; i < 300; ++i) answers += (i % 4 == 0 ? 'n' : 'y');
  expect_same_runs("ffind", {"+c", "+r", "[needle]", "t/"}, answers);
  // The error prompt after each failed file: go on twice, then Abort; nothing of the files
  // after the abort is shown.
  const Outcome aborted = expect_same_runs("ffind", {"+b", "+r", "[needle]", "t/"}, "cca");
  EXPECT_EQ(aborted.result.status, 16);
}

// The listing's names of the files deleted (", ok"), and every name it shows.
struct Listed {
  std::set<std::string> deleted;
  std::set<std::string> shown;
};

Listed read_listing(const std::string& listing) {
  static const std::regex line(R"(\s(t/\S+)\s+==X (, ok)?)");
  Listed listed;
  for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) {
    listed.shown.insert((*it)[1]);
    if ((*it)[2].matched) listed.deleted.insert((*it)[1]);
  }
  return listed;
}

// Starts fdel with its listing going into `listing`, sends `signal_number` after `delay_us`
// and returns its exit status (128 + signal when the signal ended it).
int delete_killed(const std::string& cwd, const std::string& listing, const std::string& workers,
                  unsigned delay_us, int signal_number) {
  return run_killed("fdel", {"-c", "+r", "t/"}, cwd, delay_us, signal_number,
                    {{"FSUITE_THREADS", workers}}, listing);
}

void WorkerPoolTest::check_deletes() {
  // Without questions (the workers delete), with JABBER, quiet, and asking for every file
  // (the main thread deletes what the answers allow).
  const Outcome plain = expect_same_runs("fdel", {"-c", "+r", "t/"});
  EXPECT_EQ(plain.result.status, kFailedFileStatus);
  // Only the read-only files stay, each reported.
  std::vector<std::string> kept;
  for (int d = 0; d < 5; ++d) {
    const std::string sub = "d" + std::to_string(d);
    kept.insert(kept.end(), {sub + "/", sub + "/deeper/", sub + "/f17.txt", sub + "/f3.txt"});
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(plain.left, kept);
  size_t reports = 0;
  for (size_t at = 0; (at = plain.result.err.find("CAUSE: Permission denied\n", at)) != std::string::npos; ++at) {
    ++reports;
  }
  EXPECT_EQ(reports, 10u);

  // Without a test that needs it, the walk leaves each plain file's status to the job that
  // deletes it; a date test every file passes makes the walk read them all first, and must
  // change nothing of what is shown, counted or left.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-c", "+r", "t/"}, {"-c", "-t", "+r", "t/*.txt"}, {"-c", "+r", "+sH", "t/"},
           {"-c", "+r", "+sR", "t/"}, {"-c", "+r", "+~sR", "t/"},
           {"-c", "+r", "+sID", "t/", "t/"}}) {
    std::vector<std::string> read_every = args;
    read_every.insert(read_every.begin(), "+y01.01.1971");
    const Outcome read_first = run_with("fdel", read_every, "1");
    for (const char* workers : {"1", "2", ""}) {
      const Outcome left_to_job = run_with("fdel", args, workers);
      const std::string shown = ::testing::PrintToString(args) + " with " + workers + " workers";
      EXPECT_EQ(left_to_job.result.out, read_first.result.out) << shown;
      EXPECT_EQ(left_to_job.result.err, read_first.result.err) << shown;
      EXPECT_EQ(left_to_job.result.status, read_first.result.status) << shown;
      EXPECT_EQ(left_to_job.left, read_first.left) << shown;
    }
  }
  expect_same_runs("fdel", {"-c", "+j", "+r", "t/"});
  // Directories removed as the walk enters them, while the workers delete the files before.
  const Outcome emptied = expect_same_runs("fdel", {"-c", "+r", "+sID", "t/", "t/"});
  std::vector<std::string> holding_read_only;
  for (const std::string& name : kept) {
    if (name.find("deeper") == std::string::npos) holding_read_only.push_back(name);
  }
  EXPECT_EQ(emptied.left, holding_read_only);
  expect_same_runs("fdel", {"-c", "-t", "+r", "t/*.txt"});
  std::string answers;
  for (int i = 0; i < 300; ++i) answers += (i % 3 == 0 ? 'n' : 'y');
  const Outcome asked = expect_same_runs("fdel", {"+r", "t/"}, answers);
  EXPECT_NE(asked.result.err.find("delete ? (Yes/No/Ed/Sh/Ab) : "), std::string::npos);
  // BREAK: the run ends at the first failure, and the files after it stay.
  expect_same_runs("fdel", {"-c", "+b", "+r", "t/"});
}

void WorkerPoolTest::check_interrupted_deletes() {
  std::vector<std::string> all;
  auto make = [&] {
    test_support::remove_tree(dir / "t");
    all.clear();
    for (int d = 0; d < 6; ++d) {
      for (int i = 0; i < 250; ++i) {
        const std::string name = "t/d" + std::to_string(d) + "/f" + std::to_string(i);
        dir.write(name, "x");
        all.push_back(name);
      }
    }
  };
  make();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run("fdel", {"-c", "+r", "t/"}).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::uniform_int_distribution<unsigned> moment(0, static_cast<unsigned>(whole.count()));
  std::mt19937 random(2112);
  const std::string listing = dir / "listing.txt";
  int cut_short = 0;
  for (const char* workers : {"1", "2", "8", ""}) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
      for (int round = 0; round < 5; ++round) {
        make();
        const unsigned delay = moment(random);
        const int status = delete_killed(dir.path(), listing, workers, delay, signal_number);
        // The signal takes its usual course, or the run was over before it came.
        EXPECT_TRUE(status == 0 || status == 128 + signal_number) << status;
        std::set<std::string> gone;
        for (const std::string& name : all) {
          if (!dir.exists(name)) gone.insert(name);
        }
        const Listed listed = read_listing(dir.read("listing.txt"));
        const std::string moment_text = std::string(workers) + " workers, signal " +
                                        std::to_string(signal_number) + " at " +
                                        std::to_string(delay) + " us";
        if (gone.size() > 0 && gone.size() < all.size()) ++cut_short;
        // Every file listed as deleted is gone.
        for (const std::string& name : listed.deleted) {
          ASSERT_EQ(gone.count(name), 1u) << name << " listed but there, " << moment_text;
        }
        if (signal_number != SIGKILL) {
          // The files under way when the signal came were finished and listed before the
          // run ended: the listing names exactly the files that are gone.
          ASSERT_EQ(listed.deleted, gone) << moment_text;
        } else {
          // A hard kill ends the run at once: files deleted by the workers whose lines had
          // not been written yet are gone unlisted, a bounded few at most (the jobs under way
          // and the lines waiting to be written).
          EXPECT_LE(gone.size() - listed.deleted.size(), 64u) << moment_text;
        }
      }
    }
  }
  EXPECT_GT(cut_short, 0);
}


TEST_F(WorkerPoolTest, DeleteShowsAndLeavesTheSameWhateverTheWorkers) { check_deletes(); }

TEST_F(WorkerPoolTest, AnInterruptedDeleteListsExactlyTheFilesThatAreGone) {
  check_interrupted_deletes();
}

// The same on a file system in memory, where fdel takes other workers by itself.
class WorkerPoolInMemoryTest : public WorkerPoolTest {
 protected:
  WorkerPoolInMemoryTest() : WorkerPoolTest(memory_parent()) {}
  static std::string memory_parent() {
    struct statfs status;
    return statfs("/dev/shm", &status) == 0 && status.f_type == TMPFS_MAGIC ? "/dev/shm" : "";
  }
  void SetUp() override {
    if (memory_parent().empty()) GTEST_SKIP() << "no tmpfs at /dev/shm";
  }
};

TEST_F(WorkerPoolInMemoryTest, DeleteShowsAndLeavesTheSameWhateverTheWorkers) {
  check_deletes();
}

TEST_F(WorkerPoolInMemoryTest, AnInterruptedDeleteListsExactlyTheFilesThatAreGone) {
  check_interrupted_deletes();
}

}  // namespace
}  // namespace e2e
