#include "core/frame/work_pool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fcore {
namespace {

// What the jobs of one test saw.
struct Record {
  std::vector<size_t> released;          // job numbers in the order of their release
  std::atomic<size_t> worked{0};
  std::atomic<bool> out_of_turn{false};  // a job released before its work was done
  size_t most_waiting = 0;               // jobs handed over and not released, at most
  size_t handed = 0;
  size_t depth = 0;                      // the pool's bound on jobs not released
};

class CountingJob : public PoolJob {
 public:
  CountingJob(Record& record, size_t number, unsigned spin, size_t stop_at)
      : record_(record), number_(number), spin_(spin), stop_at_(stop_at) {}

  void work(size_t slot) override {
    slot_ = slot;
    if (on_work) on_work();
    // Jobs of different lengths, so that workers finish out of order.
    volatile unsigned sink = 0;
    for (unsigned i = 0; i < spin_; ++i) sink = sink + i;
    done_ = true;
    ++record_.worked;
  }

  int release() override {
    if (!done_) record_.out_of_turn = true;
    record_.released.push_back(number_);
    return number_ == stop_at_ ? pool_stop : pool_go_on;
  }

  size_t slot() const { return slot_; }
  std::function<void()> on_work;  // also called by `work`

 private:
  Record& record_;
  size_t number_;
  unsigned spin_;
  size_t stop_at_;
  size_t slot_ = 0;
  bool done_ = false;
};

constexpr size_t no_stop = static_cast<size_t>(-1);

// Hands `count` jobs of up to `longest` turns to a pool of `workers`; returns what `finish`
// said.
int run_jobs(size_t workers, size_t count, size_t stop_at, Record& record,
             unsigned longest = 200000) {
  WorkPool pool(workers);
  record.depth = pool.depth();
  std::mt19937 random(static_cast<unsigned>(workers * 1000 + count));
  std::uniform_int_distribution<unsigned> spin(0, longest);
  for (size_t n = 0; n < count; ++n) {
    record.handed = n + 1;
    if (pool.submit(std::make_unique<CountingJob>(record, n, spin(random), stop_at)) == pool_stop) {
      break;
    }
    record.most_waiting = std::max(record.most_waiting, n + 1 - record.released.size());
  }
  return pool.finish();
}

TEST(WorkPoolTest, ReleasesEveryJobInTheOrderHandedOverWhateverTheWorkers) {
  // Long jobs that end out of order, and many jobs of a few turns each, which go round the
  // queue again and again while workers sleep and wake.
  struct Case {
    size_t count;
    unsigned longest;
  };
  for (const Case c : {Case{500, 200000}, Case{20000, 40}}) {
    for (size_t workers : {size_t{1}, size_t{2}, size_t{3}, size_t{8}, size_t{40}}) {
      Record record;
      EXPECT_EQ(run_jobs(workers, c.count, no_stop, record, c.longest), pool_go_on);
      ASSERT_EQ(record.released.size(), c.count) << workers;
      for (size_t n = 0; n < c.count; ++n) ASSERT_EQ(record.released[n], n) << workers;
      EXPECT_FALSE(record.out_of_turn) << workers;
      EXPECT_EQ(record.worked, c.count);
      // The queue is bounded: memory stays flat however many files the walk finds.
      EXPECT_LE(record.most_waiting, record.depth) << workers;
      EXPECT_LE(record.depth, workers == 1 ? 1 : std::max<size_t>(32, workers * 4)) << workers;
    }
  }
}

TEST(WorkPoolTest, AStoppingReleaseDropsEveryLaterJob) {
  for (size_t workers : {size_t{1}, size_t{2}, size_t{8}}) {
    Record record;
    EXPECT_EQ(run_jobs(workers, 400, 120, record), pool_stop);
    ASSERT_EQ(record.released.size(), 121u) << workers;
    EXPECT_EQ(record.released.back(), 120u);
    // Jobs after the stop that no worker had taken are never worked; the pool handed out
    // no more than its queue holds beyond the stop.
    EXPECT_LE(record.worked, 121 + record.depth) << workers;
    EXPECT_LE(record.handed, 122 + record.depth) << workers;
  }
}

TEST(WorkPoolTest, OneWorkerWorksEachJobOnTheMainThreadAtOnce) {
  Record record;
  WorkPool pool(1);
  EXPECT_TRUE(pool.serial());
  for (size_t n = 0; n < 3; ++n) {
    EXPECT_EQ(pool.submit(std::make_unique<CountingJob>(record, n, 10, no_stop)), pool_go_on);
    // Worked and released before `submit` returned, as a run without a pool does it.
    EXPECT_EQ(record.released.size(), n + 1);
    EXPECT_EQ(record.worked, n + 1);
  }
  EXPECT_EQ(pool.finish(), pool_go_on);
}

TEST(WorkPoolTest, OneWorkerBesideTheMainThreadWorksJobsOnItsOwnThread) {
  Record record;
  WorkPool pool(1, PoolInterrupts::as_before, PoolOfOne::thread);
  EXPECT_FALSE(pool.serial());
  ASSERT_EQ(pool.slots(), 2u);
  const std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<size_t> off_main{0};
  // Jobs long enough (some 30 ms in all) that the worker thread gets a processor to start on
  // even on a busy machine.
  for (size_t n = 0; n < 300; ++n) {
    auto job = std::make_unique<CountingJob>(record, n, 200000, no_stop);
    job->on_work = [&] { off_main += std::this_thread::get_id() != main_thread ? 1 : 0; };
    ASSERT_EQ(pool.submit(std::move(job)), pool_go_on);
  }
  EXPECT_EQ(pool.finish(), pool_go_on);
  ASSERT_EQ(record.released.size(), 300u);
  for (size_t n = 0; n < 300; ++n) ASSERT_EQ(record.released[n], n);
  EXPECT_FALSE(record.out_of_turn);
  // The worker thread did work: the jobs did not all wait for the main thread.
  EXPECT_GT(off_main, 0u);
}

TEST(WorkPoolTest, SleepingWorkersAreWokenAgainAndAgain) {
  // Short jobs handed over about as fast as the workers do them, as a walk hands over small
  // files: the workers run out of jobs, sleep and are woken thousands of times. Had a waking
  // ever gone unanswered, the workers would sleep for good and the main thread would work
  // every later job itself.
  for (size_t workers : {size_t{1}, size_t{2}, size_t{3}}) {
    Record record;
    WorkPool pool(workers, PoolInterrupts::as_before, PoolOfOne::thread);
    const std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<size_t> off_main{0};
    constexpr size_t count = 60000;
    std::mt19937 random(7);
    std::uniform_int_distribution<unsigned> spin(0, 600);
    for (size_t n = 0; n < count; ++n) {
      auto job = std::make_unique<CountingJob>(record, n, spin(random), no_stop);
      if (n >= count / 2) {
        job->on_work = [&] { off_main += std::this_thread::get_id() != main_thread ? 1 : 0; };
      }
      ASSERT_EQ(pool.submit(std::move(job)), pool_go_on);
      // The walk's own share of each file.
      volatile unsigned sink = 0;
      for (unsigned i = spin(random); i > 0; --i) sink = sink + i;
    }
    EXPECT_EQ(pool.finish(), pool_go_on);
    EXPECT_EQ(record.released.size(), count);
    EXPECT_FALSE(record.out_of_turn);
    // In the second half the workers still take jobs.
    EXPECT_GT(off_main, 0u) << workers;
  }
}

TEST(WorkPoolTest, WorkerCountFollowsTheEnvironmentWithinBounds) {
  struct Case {
    const char* value;
    size_t workers;  // 0: the machine's count, from 2 to 8
  } cases[] = {{"1", 1}, {"3", 3}, {"8", 8}, {"64", 64}, {"65", 0}, {"0", 0},
               {"", 0},  {"x", 0}, {"2x", 0}, {"-1", 0}, {"007", 0}};
  const char* saved = std::getenv("FSUITE_THREADS");
  const std::string kept = saved != nullptr ? saved : "";
  for (const Case& c : cases) {
    setenv("FSUITE_THREADS", c.value, 1);
    for (size_t per_processor : {size_t{1}, size_t{4}}) {
      const size_t count = pool_worker_count(per_processor);
      if (c.workers != 0) {
        EXPECT_EQ(count, c.workers) << c.value;
      } else {
        EXPECT_GE(count, 2u) << c.value;
        EXPECT_LE(count, 8u) << c.value;
      }
    }
    const size_t beside = pool_workers_beside_main();
    if (c.workers != 0) {
      EXPECT_EQ(beside, c.workers) << c.value;
    } else {
      EXPECT_GE(beside, 1u) << c.value;
      EXPECT_LE(beside, 8u) << c.value;
    }
  }
  if (saved != nullptr) {
    setenv("FSUITE_THREADS", kept.c_str(), 1);
  } else {
    unsetenv("FSUITE_THREADS");
  }
}

// A job that writes its number into a pipe when worked and when released, as the listing
// of a tool whose jobs change files names each one.
class NotedJob : public PoolJob {
 public:
  NotedJob(int worked_pipe, int released_pipe, size_t number, size_t interrupt_at)
      : worked_(worked_pipe), released_(released_pipe), number_(number),
        interrupt_at_(interrupt_at) {}
  void work(size_t) override {
    const uint32_t n = static_cast<uint32_t>(number_);
    if (::write(worked_, &n, sizeof n) != sizeof n) std::abort();
  }
  int release() override {
    const uint32_t n = static_cast<uint32_t>(number_);
    if (::write(released_, &n, sizeof n) != sizeof n) std::abort();
    if (number_ == interrupt_at_) ::kill(::getpid(), SIGTERM);
    return pool_go_on;
  }

 private:
  int worked_;
  int released_;
  size_t number_;
  size_t interrupt_at_;
};

std::vector<uint32_t> read_numbers(int fd) {
  std::vector<uint32_t> numbers;
  uint32_t n = 0;
  while (::read(fd, &n, sizeof n) == sizeof n) numbers.push_back(n);
  return numbers;
}

TEST(WorkPoolTest, AnInterruptEndsTheRunOnceEveryJobWorkedIsReleased) {
  for (size_t workers : {size_t{1}, size_t{2}, size_t{8}}) {
    int worked[2];
    int released[2];
    ASSERT_EQ(::pipe(worked), 0);
    ASSERT_EQ(::pipe(released), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(worked[0]);
      ::close(released[0]);
      {
        WorkPool pool(workers, PoolInterrupts::after_release);
        for (size_t n = 0; n < 2000; ++n) {
          if (pool.submit(std::make_unique<NotedJob>(worked[1], released[1], n, 300)) != pool_go_on) break;
        }
        pool.finish();
      }
      ::_exit(0);
    }
    ::close(worked[1]);
    ::close(released[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The interrupt takes its course as without the pool.
    ASSERT_TRUE(WIFSIGNALED(status)) << workers << " status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const std::vector<uint32_t> shown = read_numbers(released[0]);
    std::vector<uint32_t> done = read_numbers(worked[0]);
    ::close(worked[0]);
    ::close(released[0]);
    // Released in order, the interrupted one among them, and nothing worked that was not
    // released: what the listing names is exactly what was done.
    ASSERT_GE(shown.size(), 301u) << workers;
    for (size_t n = 0; n < shown.size(); ++n) ASSERT_EQ(shown[n], n) << workers;
    std::sort(done.begin(), done.end());
    EXPECT_EQ(done, shown) << workers;
  }
}

}  // namespace
}  // namespace fcore
