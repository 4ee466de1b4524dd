// Per-file system work done beside the walk, shown in walk order. The main thread hands over
// numbered jobs (in the order the walk found their files) to a small, fixed set of worker
// threads through a bounded queue; the workers do each job's system work (deleting a file,
// reading and scanning it) and keep its result; the main thread, the only one that writes to
// a stream, asks or decides, releases each job (its listing line, hits, report, count) only
// once every earlier job has been released. What a run shows is therefore the same, byte for
// byte, whatever the number of workers; with one worker no thread is started and each job
// is worked and released at once on the main thread, the same code run serially.
//
// A job that needs the main thread for more than showing its result (a question, an error
// prompt, a retry) does that in its release, where everything before it is settled.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/platform/interrupt.h"

namespace fcore {

// The number of workers a pool of this run gets: the environment variable FSUITE_THREADS
// when it holds a whole number from 1 to `pool_workers_max`, otherwise `per_processor`
// workers for each processor, at least 2 and at most 8: jobs that mostly wait for the device
// (deletes on a disk) take several, so that the device always has several to work on.
size_t pool_worker_count(size_t per_processor = 1);

// The number of workers of a pool whose main thread keeps a processor busy too (a copy: the
// worker writes the file, the main thread names and shows it; a scan: the main thread scans
// a file itself rather than wait for it):
// FSUITE_THREADS as above, otherwise one fewer than the processors, at least 1 and at most 8,
// so that the threads of the run are as many as the processors.
size_t pool_workers_beside_main();

// Workers a pool takes at most.
constexpr size_t pool_workers_max = 64;

// The workers FSUITE_THREADS sets for every pool of the run: its whole number from 1 to
// `pool_workers_max`, or 0 when it sets none (unset, or not such a number).
size_t pool_worker_setting();

// What the jobs of a walk do: the rule below gives each its pool.
enum class PoolWork {
  in_turn,  // nothing beside the main thread: each file is done in turn (a question, a
            // second walk, a preview, an error prompt that may end the run)
  deletes,  // an action that changes files on each file as the walk found it
  scans,    // a tool's file step that only reads files, split into its work and its showing
  copies    // new files of a copy written beside the walk, named in turn
};

// What a pool of a walk is made of.
struct PoolShape;

// The one rule for the threads of a walk's pool, by what its jobs do and the file system
// they work on (`directory`: the destination's for copies, the source's otherwise). A later
// input, such as a file system that waits on the network, belongs here and nowhere else.
PoolShape pool_shape(PoolWork work, std::string_view directory);

// What a release decides for the jobs after it.
enum PoolVerdict : int {
  pool_go_on = 0,
  pool_stop = 1  // every later job is dropped: those not started are never worked
};

// One job: its system work and the release of its result.
class PoolJob {
 public:
  virtual ~PoolJob() = default;
  // The job's system work. Runs on a worker thread, or on the main thread (in a serial pool,
  // or when the main thread waits for a job no worker has taken yet). `slot`, below
  // `WorkPool::slots()`, tells the threads apart, so that a job can use a resource kept per
  // thread (a buffer). Writes to no stream and asks nothing.
  virtual void work(size_t slot) = 0;
  // On the main thread, in the order the jobs were handed over, once the job's work is done
  // and every earlier job was released. Returns a `PoolVerdict`.
  virtual int release() = 0;
  // On the main thread, when an earlier job's release takes the later ones back
  // (`WorkPool::recall_later`): the job's work either never ran or has ended, and what it
  // made is not wanted as it is; the job is still released in its turn.
  virtual void recall() {}
};

// How a pool meets the interrupts (SIGINT, SIGTERM, SIGHUP) of the run.
enum class PoolInterrupts {
  as_before,  // the process's own handling, at once: the jobs change nothing that would
              // need a report
  after_release  // the jobs change files: an interrupt stops new work, the jobs under way
                 // end and are released (so the listing names what they did), standard
                 // output and error are flushed, and then the interrupt takes its course
};

// What a pool of one worker is.
enum class PoolOfOne {
  serial,  // no thread: each job is worked and released at once on the main thread
  thread   // one worker thread beside the main one: the jobs' work goes on while the main
           // thread walks and releases
};

struct PoolShape {
  size_t workers = 1;
  PoolOfOne one = PoolOfOne::serial;
  PoolInterrupts interrupts = PoolInterrupts::as_before;
};

class WorkPool {
 public:
  explicit WorkPool(const PoolShape& shape)
      : WorkPool(shape.workers, shape.interrupts, shape.one) {}
  explicit WorkPool(size_t workers, PoolInterrupts interrupts = PoolInterrupts::as_before,
                    PoolOfOne one = PoolOfOne::serial);
  // Drops the jobs not released: the ones no worker has taken are never worked; waits for
  // the ones under way.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  size_t workers() const { return workers_; }
  // Threads that may work a job: the workers and the main thread.
  size_t slots() const { return workers_ + 1; }
  bool serial() const { return serial_; }
  // Jobs handed over and not released, at most.
  size_t depth() const { return serial() ? 1 : depth_; }

  // Hands `job` over, releasing meanwhile every job before it whose work is done (and, while
  // the queue is full, waiting for the first one). Returns `pool_stop` when a release stopped
  // the pool; `job` is then dropped, and so is every job handed over later.
  int submit(std::unique_ptr<PoolJob> job);

  // Releases every job handed over, in order, waiting for their work. `pool_go_on`, or
  // `pool_stop` when a release stopped the pool.
  int finish();

  // Jobs handed over and not yet released.
  size_t pending() const { return end_ - head_; }

  // Releases every job handed over, then works and releases `job` at once on the main
  // thread, without starting a worker: a job that asks a question, or acts on what the jobs
  // before it did. As `submit` otherwise.
  int run_now(std::unique_ptr<PoolJob> job);

  // Called from a release: takes back every job handed over after the one being released.
  // The ones no thread has taken are never worked, the ones under way are waited for, and
  // each is told so (`PoolJob::recall`); all of them are released in their turn as usual.
  void recall_later();

 private:
  // A place of the ring of jobs handed over and not released. The main thread fills it
  // and empties it; the one thread that took the job marks it done.
  struct alignas(64) Slot {
    std::unique_ptr<PoolJob> job;
    std::atomic<uint32_t> done{0};
  };

  void start();
  void worker(size_t slot);
  // Takes the next job no thread has taken, if one waits: its number in `number`.
  bool take(size_t& number);
  // Works job `number` on the thread `slot` and marks it done.
  void work_taken(size_t number, size_t slot);
  // Wakes workers asleep for want of jobs, if any sleep: one for every `per_worker` jobs no
  // thread has taken; with `for_fewer` one for the jobs left over too, else none for them.
  void wake_workers(size_t per_worker, bool for_fewer);
  // Waits until job `number` is done. False when an interrupt stopped the pool meanwhile
  // (only with `look_for_interrupts`).
  bool wait_done(size_t number, bool look_for_interrupts);
  // Releases the jobs at the front whose work is done; with `wait`, the first one in any
  // case (working it here when no worker has taken it). False when a release stopped.
  bool release_front(bool wait);
  int release_one(std::unique_ptr<PoolJob> job);
  void drop_waiting();
  void check_interrupt();

  size_t workers_;
  bool serial_;
  size_t depth_;
  bool stopped_ = false;
  size_t unflushed_ = 0;  // releases since the streams were last flushed
  std::optional<InterruptHold> hold_;
  // Job n lies in ring_[n % depth_] from its hand-over to its release. The jobs from
  // `head_` (the first not released) to `end_` (the next to be handed over) are the main
  // thread's to release; `next_` is the first of them no thread has taken.
  std::unique_ptr<Slot[]> ring_;
  size_t head_ = 0;
  size_t end_ = 0;
  alignas(64) std::atomic<size_t> handed_{0};  // `end_` as the workers see it
  alignas(64) std::atomic<size_t> next_{0};
  // The workers asleep, or about to sleep, for want of jobs, and `wake_sent` while a waking
  // was sent and none of them has left its sleep since: the main thread sends no other
  // meanwhile (a woken thread may take a while to run, and every waking is a system call).
  // One word, so that the worker that leaves clears the mark as it stops being counted.
  alignas(64) std::atomic<uint32_t> sleepers_{0};
  std::atomic<uint32_t> wake_turn_{0};  // changed by each waking of the sleepers
  std::atomic<size_t> awaited_;         // the job whose end the main thread sleeps for
  std::atomic<bool> ending_{false};
  std::vector<std::thread> threads_;
};

}  // namespace fcore
