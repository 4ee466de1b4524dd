#include "core/frame/work_pool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/platform/console.h"
#include "core/platform/drives.h"
#include "core/platform/processors.h"
#include "core/platform/wait_word.h"

namespace fcore {

namespace {

// Jobs handed over and not released: at least `jobs_least`, and `jobs_per_worker` per worker.
// Enough that the main thread seldom waits for a job while it walks and no worker waits for
// the next job while the main thread shows the finished ones; few enough that memory stays
// flat and little is done and not yet shown when a run is killed.
constexpr size_t jobs_least = 32;
constexpr size_t jobs_per_worker = 4;

// Jobs that wait before a sleeping worker is woken for them: each waking costs system calls
// and a switch of threads, worth it only for several jobs.
constexpr size_t wake_batch = 8;

// How often a main thread that waits for a job looks whether an interrupt came meanwhile.
constexpr int interrupt_look_ms = 50;

// How many times a thread looks again for what it waits for, a pause apart, before it
// sleeps: a worker for the next job, the main thread for the end of the job at the front.
// Cheap jobs (an unlink on tmpfs, a scan of a small cached file) end or come within a few
// microseconds, sooner than a sleep and its waking take.
constexpr unsigned worker_looks = 64;
constexpr unsigned main_looks = 256;

// The mark of `sleepers_` for a waking sent.
constexpr uint32_t wake_sent = 0x80000000U;

// No job: what `awaited_` holds while the main thread sleeps for none.
constexpr size_t no_job = static_cast<size_t>(-1);

// A pause of a few dozen processor cycles that lets the other thread of the core run.
void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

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

size_t pool_worker_setting() { return worker_setting(std::getenv("FSUITE_THREADS")); }

size_t pool_worker_count(size_t per_processor) {
  if (const size_t set = pool_worker_setting(); set != 0) return set;
  const size_t workers = std::thread::hardware_concurrency() * per_processor;
  if (workers < 2) return 2;
  return workers > 8 ? 8 : workers;
}

size_t pool_workers_beside_main() {
  if (const size_t set = pool_worker_setting(); set != 0) return set;
  const size_t processors = std::thread::hardware_concurrency();
  if (processors < 2) return 1;
  return processors > 9 ? 8 : processors - 1;
}

// - Deletes on a disk wait for the device far longer than they use the processor: several
//   workers per processor keep the device busy.
// - Deletes on a file system in memory are a few microseconds of processor and no wait:
//   workers side by side only queue for the same directory and cost their hand-overs, but one
//   worker deleting while the main thread reads the directories and writes the listing halves
//   the work each thread does (on two processors 0.11 s where the main thread alone took
//   0.16 s).
// - Scans of cached files are processor work, and the main thread scans too whenever the file
//   it is to show next is not done: one worker fewer than the processors keeps every
//   processor busy without a thread waiting for one (on two processors the tree's scan took
//   80 ms with one worker, 89 ms with two).
// - Copies: naming and showing a file leaves the main thread about as much work as the copy
//   itself, so even one worker copies beside the main thread (a single thread doing both is
//   slower), and a worker more than the processors only makes the threads take turns.
// FSUITE_THREADS sets the workers of every pool but the copies', and with 1 the jobs are
// worked on the main thread.
PoolShape pool_shape(PoolWork work, std::string_view directory) {
  constexpr size_t deletes_per_processor = 4;
  switch (work) {
    case PoolWork::in_turn:
      return {};
    case PoolWork::copies:
      return {pool_workers_beside_main(), PoolOfOne::thread, PoolInterrupts::as_before};
    case PoolWork::scans:
      if (pool_worker_setting() != 0) return {pool_worker_setting(), PoolOfOne::serial};
      return {pool_workers_beside_main(), PoolOfOne::thread, PoolInterrupts::as_before};
    case PoolWork::deletes:
      break;
  }
  const PoolInterrupts after = PoolInterrupts::after_release;
  if (pool_worker_setting() != 0) return {pool_worker_setting(), PoolOfOne::serial, after};
  if (drive_in_memory(directory)) return {1, PoolOfOne::thread, after};
  return {pool_worker_count(deletes_per_processor), PoolOfOne::serial, after};
}

WorkPool::WorkPool(size_t workers, PoolInterrupts interrupts, PoolOfOne one)
    : workers_(workers == 0 ? 1 : workers),
      serial_(workers_ == 1 && one == PoolOfOne::serial),
      depth_(std::max(jobs_least, workers_ * jobs_per_worker)),
      ring_(std::make_unique<Slot[]>(depth_)),
      awaited_(no_job) {
  // Only the handler notes an interrupt during the hold; without it the interrupt takes its
  // course at once, as it would without the pool.
  if (interrupts == PoolInterrupts::after_release && interrupt_prepare() == 0) hold_.emplace();
}

WorkPool::~WorkPool() {
  drop_waiting();
  ending_.store(true);
  wake_turn_.fetch_add(1);
  wake_word(wake_turn_, 0);
  for (std::thread& thread : threads_) thread.join();
  // The jobs worked and not released go unshown.
  for (size_t n = head_; n < end_; ++n) ring_[n % depth_].job.reset();
  // An interrupt noted meanwhile now takes its course.
  if (hold_.has_value()) {
    flush_all_output();
    hold_.reset();
  }
}

void WorkPool::start() {
  // The workers never see an interrupt: it reaches the main thread, which shows what was done.
  const InterruptsBlocked blocked;
  const int main_processor = current_processor();
  for (size_t slot = 0; slot < workers_; ++slot) {
    threads_.emplace_back([this, slot, main_processor] {
      if (main_processor >= 0) start_beside(main_processor, slot);
      worker(slot);
    });
  }
}

bool WorkPool::take(size_t& number) {
  number = next_.load();
  // The counters only grow, so a job taken by another thread meanwhile makes the exchange fail.
  while (number < handed_.load()) {
    if (next_.compare_exchange_weak(number, number + 1)) return true;
  }
  return false;
}

void WorkPool::work_taken(size_t number, size_t slot) {
  Slot& place = ring_[number % depth_];
  place.job->work(slot);
  place.done.store(1);
  // The main thread sleeps only for the first job not released; it is woken for that one.
  if (awaited_.load() == number) wake_word(place.done, 1);
}

void WorkPool::worker(size_t slot) {
  for (;;) {
    size_t number = 0;
    if (take(number)) {
      work_taken(number, slot);
      continue;
    }
    if (ending_.load()) return;
    // The next job often comes within a few microseconds: looking a little while costs less
    // than sleeping and being woken.
    bool come = false;
    for (unsigned i = 0; i < worker_looks && !come; ++i) {
      pause_briefly();
      come = next_.load(std::memory_order_relaxed) < handed_.load(std::memory_order_relaxed);
    }
    if (come) continue;
    // Counted as asleep before the last look: a job handed over after it wakes this worker.
    // A waking sent meanwhile may have come before this worker waits for it: then it looks
    // again instead, and clears the mark as it leaves, so that one counted worker always
    // answers a waking and the next one can be sent.
    sleepers_.fetch_add(1);
    const uint32_t turn = wake_turn_.load();
    if (!ending_.load() && next_.load() >= handed_.load() && (sleepers_.load() & wake_sent) == 0) {
      wait_word(wake_turn_, turn);
    }
    uint32_t state = sleepers_.load();
    while (!sleepers_.compare_exchange_weak(state, (state - 1) & ~wake_sent)) {
    }
  }
}

void WorkPool::wake_workers(size_t per_worker, bool for_fewer) {
  // The count of sleepers changes seldom, so it is looked at first: the first job not taken
  // (`next_`) changes with every job a worker takes, and reading it costs a transfer of its
  // cache line from the worker's processor.
  // None asleep, or a waking sent that none has answered yet: nothing to send.
  const auto none_to_wake = [](uint32_t state) {
    return (state & ~wake_sent) == 0 || (state & wake_sent) != 0;
  };
  uint32_t state = sleepers_.load();
  if (none_to_wake(state)) return;
  const size_t waiting = end_ - next_.load();
  if (waiting == 0 || (waiting < per_worker && !for_fewer)) return;
  const size_t count = (waiting + (for_fewer ? per_worker - 1 : 0)) / per_worker;
  while (!sleepers_.compare_exchange_weak(state, state | wake_sent)) {
    if (none_to_wake(state)) return;
  }
  wake_turn_.fetch_add(1);
  wake_word(wake_turn_, count > workers_ ? static_cast<int>(workers_) : static_cast<int>(count));
}

bool WorkPool::wait_done(size_t number, bool look_for_interrupts) {
  Slot& place = ring_[number % depth_];
  for (unsigned i = 0; i < main_looks; ++i) {
    if (place.done.load(std::memory_order_acquire) != 0) return true;
    pause_briefly();
  }
  awaited_.store(number);
  while (place.done.load() == 0) {
    if (!look_for_interrupts) {
      wait_word(place.done, 0);
      continue;
    }
    wait_word(place.done, 0, interrupt_look_ms);
    check_interrupt();
    if (stopped_) {
      awaited_.store(no_job);
      return false;
    }
  }
  awaited_.store(no_job);
  return true;
}

int WorkPool::release_one(std::unique_ptr<PoolJob> job) {
  const int verdict = job->release();
  job.reset();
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
  while (head_ < end_) {
    Slot& front = ring_[head_ % depth_];
    if (front.done.load(std::memory_order_acquire) == 0) {
      if (!wait) return true;
      // Workers asleep take the jobs that wait meanwhile: one for each few, and one for fewer.
      wake_workers(wake_batch, true);
      // Rather than wait, the main thread works a job no worker has taken yet (the front one
      // first); it sleeps only when every job handed over is under way.
      size_t number = 0;
      if (take(number)) {
        work_taken(number, workers_);
        continue;
      }
      if (!wait_done(head_, hold_.has_value())) return false;
    }
    wait = false;
    std::unique_ptr<PoolJob> job = std::move(front.job);
    front.done.store(0, std::memory_order_relaxed);
    ++head_;
    if (release_one(std::move(job)) == pool_stop) return false;
  }
  return true;
}

int WorkPool::submit(std::unique_ptr<PoolJob> job) {
  if (stopped_) return pool_stop;
  if (serial()) {
    job->work(0);
    return release_one(std::move(job));
  }
  if (threads_.empty()) start();
  if (!release_front(false)) return pool_stop;
  while (end_ - head_ >= depth_) {
    if (!release_front(true)) return pool_stop;
  }
  ring_[end_ % depth_].job = std::move(job);
  handed_.store(++end_);
  // Each waking costs system calls of its own: a sleeping worker is woken once a few jobs
  // wait for it, or when the main thread waits for one.
  wake_workers(wake_batch, false);
  return pool_go_on;
}

int WorkPool::finish() {
  while (!stopped_) {
    if (head_ == end_) return pool_go_on;
    if (!release_front(true)) break;
  }
  return pool_stop;
}

int WorkPool::run_now(std::unique_ptr<PoolJob> job) {
  if (finish() == pool_stop) return pool_stop;
  job->work(workers_);
  return release_one(std::move(job));
}

void WorkPool::recall_later() {
  // The jobs no thread has taken are taken here, all at once, and stand done unworked.
  size_t first = next_.load();
  while (first < end_ && !next_.compare_exchange_weak(first, end_)) {
  }
  for (size_t n = head_; n < end_; ++n) {
    Slot& place = ring_[n % depth_];
    if (n < first) {
      wait_done(n, false);
    } else {
      place.done.store(1, std::memory_order_release);
    }
    place.job->recall();
  }
}

void WorkPool::drop_waiting() {
  // The jobs no thread has taken go unworked: taken here, all at once, and dropped.
  size_t first = next_.load();
  while (first < end_ && !next_.compare_exchange_weak(first, end_)) {
  }
  if (first < end_) {
    for (size_t n = first; n < end_; ++n) ring_[n % depth_].job.reset();
    // Nothing is handed over after this (the pool has stopped or ends); the workers see no
    // job left, as `next_` stands at the old end.
    end_ = first;
  }
  // The ones under way end first.
  for (size_t n = head_; n < end_; ++n) wait_done(n, false);
}

void WorkPool::check_interrupt() {
  if (!hold_.has_value() || !interrupt_noted() || stopped_) return;
  stopped_ = true;
  // Nothing more is started; what is under way ends and is shown in order, so that the
  // listing names every file the run changed.
  drop_waiting();
  while (head_ < end_) {
    std::unique_ptr<PoolJob> job = std::move(ring_[head_ % depth_].job);
    ring_[head_ % depth_].done.store(0, std::memory_order_relaxed);
    ++head_;
    job->release();
  }
  flush_all_output();
  // The interrupt takes its course now: the process ends as it would have without the pool.
  hold_.reset();
}

}  // namespace fcore
