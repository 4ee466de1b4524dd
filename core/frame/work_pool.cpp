#include "core/frame/work_pool.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/platform/console.h"

namespace fcore {

namespace {

// Jobs handed over and not released, per worker: enough that no worker waits for the next
// job while the main thread shows the finished ones, few enough that memory stays flat and
// little is under way when the run ends early.
constexpr size_t jobs_per_worker = 4;

// Jobs that wait before a sleeping worker is woken for them.
constexpr size_t wake_batch = 4;

// How often a main thread that waits for a job looks whether an interrupt came meanwhile.
constexpr auto interrupt_look = std::chrono::milliseconds(50);

// A whole number from 1 to `pool_workers_max`, or 0.
size_t worker_setting(const char* text) {
  if (text == nullptr) return 0;
  const std::string_view digits(text);
  if (digits.empty() || digits.size() > 2) return 0;
  size_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  return value <= pool_workers_max ? value : 0;
}

}  // namespace

size_t pool_worker_count(size_t per_processor) {
  if (const size_t set = worker_setting(std::getenv("FSUITE_THREADS")); set != 0) return set;
  const size_t workers = std::thread::hardware_concurrency() * per_processor;
  if (workers < 2) return 2;
  return workers > 8 ? 8 : workers;
}

WorkPool::WorkPool(size_t workers, PoolInterrupts interrupts)
    : workers_(workers == 0 ? 1 : workers), depth_(workers_ * jobs_per_worker) {
  // Only the handler notes an interrupt during the hold; without it the interrupt takes its
  // course at once, as it would without the pool.
  if (interrupts == PoolInterrupts::after_release && interrupt_prepare() == 0) hold_.emplace();
}

WorkPool::~WorkPool() {
  drop_waiting();
  {
    const std::lock_guard<std::mutex> guard(lock_);
    ending_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  jobs_.clear();
  // An interrupt noted meanwhile now takes its course.
  if (hold_.has_value()) {
    flush_all_output();
    hold_.reset();
  }
}

void WorkPool::start() {
  // The workers never see an interrupt: it reaches the main thread, which shows what was done.
  const InterruptsBlocked blocked;
  for (size_t slot = 0; slot < workers_; ++slot) {
    threads_.emplace_back([this, slot] { worker(slot); });
  }
}

void WorkPool::worker(size_t slot) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (!ending_ && next_ == jobs_.size()) {
      ++idle_;
      work_ready_.wait(guard, [this] { return ending_ || next_ < jobs_.size(); });
      --idle_;
    }
    if (ending_) return;
    Entry& entry = *jobs_[next_++];
    entry.taken = true;
    guard.unlock();
    entry.job->work(slot);
    guard.lock();
    entry.done = true;
    // The main thread waits only for the first job; any finished job may be that one.
    if (main_waits_) work_done_.notify_one();
  }
}

int WorkPool::release_one(std::unique_ptr<Entry> entry) {
  const int verdict = entry->job->release();
  entry.reset();
  // What the jobs changed is named on the streams soon: a kill that no handler sees leaves
  // at most the jobs under way and the last few releases unnamed.
  if (hold_.has_value() && ++unflushed_ >= depth_) {
    flush_all_output();
    unflushed_ = 0;
  }
  if (verdict == pool_stop) {
    stopped_ = true;
    drop_waiting();
    return pool_stop;
  }
  check_interrupt();
  return stopped_ ? pool_stop : pool_go_on;
}

bool WorkPool::release_front(bool wait) {
  for (;;) {
    std::unique_ptr<Entry> front;
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (jobs_.empty()) return true;
      Entry& first = *jobs_.front();
      if (!first.done) {
        if (!wait) return true;
        // Workers asleep take the jobs after it meanwhile.
        if (idle_ > 0 && jobs_.size() - next_ > 1) work_ready_.notify_all();
        if (!first.taken) {
          // No worker has come to it yet: the main thread works it rather than wait.
          first.taken = true;
          ++next_;
          guard.unlock();
          first.job->work(workers_);
          guard.lock();
          first.done = true;
        } else {
          while (!first.done) {
            main_waits_ = true;
            if (hold_.has_value()) {
              work_done_.wait_for(guard, interrupt_look);
              main_waits_ = false;
              guard.unlock();
              check_interrupt();
              guard.lock();
              if (stopped_) return false;
            } else {
              work_done_.wait(guard);
              main_waits_ = false;
            }
          }
        }
      }
      front = std::move(jobs_.front());
      jobs_.pop_front();
      --next_;
    }
    wait = false;
    if (release_one(std::move(front)) == pool_stop) return false;
  }
}

int WorkPool::submit(std::unique_ptr<PoolJob> job) {
  if (stopped_) return pool_stop;
  if (serial()) {
    job->work(0);
    auto entry = std::make_unique<Entry>();
    entry->job = std::move(job);
    return release_one(std::move(entry));
  }
  if (threads_.empty()) start();
  if (!release_front(false)) return pool_stop;
  while (jobs_.size() >= depth_) {
    if (!release_front(true)) return pool_stop;
  }
  bool wake = false;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    auto entry = std::make_unique<Entry>();
    entry->job = std::move(job);
    jobs_.push_back(std::move(entry));
    // Each waking costs system calls of its own: a sleeping worker is woken once a few jobs
    // wait for it, or when the main thread waits for one.
    wake = idle_ > 0 && jobs_.size() - next_ >= wake_batch;
  }
  if (wake) work_ready_.notify_one();
  return pool_go_on;
}

int WorkPool::finish() {
  while (!stopped_) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      if (jobs_.empty()) return pool_go_on;
    }
    if (!release_front(true)) break;
  }
  return pool_stop;
}

void WorkPool::drop_waiting() {
  std::unique_lock<std::mutex> guard(lock_);
  // The jobs no worker has taken go unworked; the ones under way end first.
  jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(next_), jobs_.end());
  main_waits_ = true;
  work_done_.wait(guard, [this] {
    for (const std::unique_ptr<Entry>& entry : jobs_) {
      if (!entry->done) return false;
    }
    return true;
  });
  main_waits_ = false;
}

void WorkPool::check_interrupt() {
  if (!hold_.has_value() || !interrupt_noted() || stopped_) return;
  stopped_ = true;
  // Nothing more is started; what is under way ends and is shown in order, so that the
  // listing names every file the run changed.
  drop_waiting();
  for (;;) {
    std::unique_ptr<Entry> front;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      if (jobs_.empty()) break;
      front = std::move(jobs_.front());
      jobs_.pop_front();
      --next_;
    }
    front->job->release();
  }
  flush_all_output();
  // The interrupt takes its course now: the process ends as it would have without the pool.
  hold_.reset();
}

}  // namespace fcore
