// The walk loop of an argument whose per-file work goes to a pool: the main thread walks,
// hands each selected file over as a numbered job and shows the results in walk order;
// the workers do the files' system work.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/frame/driver.h"
#include "core/frame/work_pool.h"
#include "core/platform/dirsearch.h"
#include "core/platform/drives.h"
#include "core/platform/files.h"
#include "core/select/selection.h"

namespace fcore {

namespace {

// The file as its job keeps it: what the frame shows and counts.
struct JobFile {
  FileEntry entry;
  std::string path;
};

JobFile job_file(const SourceWalker& source) { return JobFile{walker_entry(source), source.path}; }

// The frame's action on one file, done by a worker on the file as the walk found it.
class ActionJob : public PoolJob {
 public:
  ActionJob(const OptionSet& options, RunStats& stats, const ArgumentWalk& walk,
            const SourceWalker& source)
      : options_(options), stats_(stats), walk_(walk), file_(job_file(source)),
        select_mask_(source.select_mask) {
    // Reached through the directory its listing read it from: no path is resolved again.
    walked_.place = walker_place(source);
    unread_ = file_.entry.status_unread;
    if (!unread_) take_status(source.top && source.top->search.via_link);
  }

  void work(size_t /*slot*/) override {
    if (unread_ && !read_status()) {
      walked_.place = TreePlace();
      return;
    }
    if (in_turn_) return;
    // The CAUSE line tells what went wrong in this action only.
    clear_last_error();
    result_ = walk_.walked_action(walked_);
    error_ = last_error();
    // The place's directory is let go by the thread that took it.
    walked_.place = TreePlace();
  }

  int release() override {
    if (passed_over_) return pool_go_on;
    if (in_turn_) {
      clear_last_error();
      result_ = walk_.frame.action(file_.path, std::string());
      error_ = last_error();
    }
    if (result_ == 0) {
      file_frame_done(walk_.frame, file_.entry, nullptr, file_.path, std::nullopt, options_);
    } else {
      restore_last_error(error_);
      file_frame_failed(walk_.frame, file_.entry, nullptr, file_.path, std::nullopt, options_,
                        result_);
    }
    // No retry can be asked: the pool takes no walk with BREAK.
    return file_outcome(walk_, result_, file_.entry, stats_) == outcome_aborted ? pool_stop
                                                                                 : pool_go_on;
  }

 private:
  // What the action needs of the entry's status.
  void take_status(bool via_link) {
    walked_.read_only = !via_link && (file_.entry.attributes & attr_read_only) != 0;
    const bool plain = !via_link && (file_.entry.attributes & attr_archive) != 0;
    walked_.last_name = plain && file_.entry.links == 1;
    walked_.size = file_.entry.size;
    // A file with other names may meet them among the files before it: the main thread
    // acts on it in turn, on its names as they are then.
    in_turn_ = plain && file_.entry.links > 1;
  }

  // Reads the status the walk left to the job, as the walk would have read it. A name that
  // is gone, or that the walk's selection would not have taken with its status read (a
  // directory, a file whose attributes it passes over), is passed over, as the walk passes
  // over a name gone before its status is read. False then.
  bool read_status() {
    FileEntry found;
    bool via_link = false;
    if (!find_at(walked_.place, FoundEntry{found, via_link}) ||
        (found.attributes & attr_directory) != 0 ||
        !attributes_selected(select_mask_, attribute_word(&found))) {
      passed_over_ = true;
      return false;
    }
    found.name = std::move(file_.entry.name);
    file_.entry = std::move(found);
    take_status(via_link);
    return true;
  }

  const OptionSet& options_;
  RunStats& stats_;
  const ArgumentWalk& walk_;
  JobFile file_;
  uint32_t select_mask_;
  WalkedFile walked_;
  bool unread_ = false;       // the walk left the entry's status to the job
  bool passed_over_ = false;  // nothing the walk would have taken is there
  bool in_turn_ = false;
  int result_ = 0;
  LastError error_;
};

// The file steps a job takes at most: on two processors the tree's scan took 68 ms with 8
// per job, 70 with 16, 73 with 4 and 78 with one.
constexpr size_t tasks_per_job = 8;

// A run of a tool's own file steps, of files the walk found one after another in the same
// directory, their work done by one worker in turn and shown in turn: one hand-over for
// several files, where each file's step is a few dozen microseconds (a scan of a small cached
// file) and handing it over alone would cost a good part of that.
class TaskJob : public PoolJob {
 public:
  TaskJob(RunStats& stats, const ArgumentWalk& walk) : stats_(stats), walk_(walk) {
    tasks_.reserve(tasks_per_job);
  }

  void add(const SourceWalker& source) { tasks_.push_back(walk_.file_task(source)); }
  size_t size() const { return tasks_.size(); }

  void work(size_t /*slot*/) override {
    for (const std::unique_ptr<FileTask>& task : tasks_) task->work();
  }

  int release() override {
    for (const std::unique_ptr<FileTask>& task : tasks_) {
      if (release_task(*task) == pool_stop) return pool_stop;
    }
    return pool_go_on;
  }

 private:
  int release_task(FileTask& task) {
    for (;;) {
      const int result = task.show();
      const int outcome = file_outcome(walk_, result, task.counted_entry(), stats_);
      if (outcome == outcome_settled) return pool_go_on;
      if (outcome == outcome_aborted) return pool_stop;
      // Retry: the file is worked again, here and now.
      task.work();
    }
  }

  RunStats& stats_;
  const ArgumentWalk& walk_;
  std::vector<std::unique_ptr<FileTask>> tasks_;
};

// A directory the walk entered: counted in turn, so that a run stopped at a file before it
// does not count it.
class EnteredJob : public PoolJob {
 public:
  explicit EnteredJob(RunStats& stats) : stats_(stats) {}
  void work(size_t /*slot*/) override {}
  int release() override {
    ++stats_.directories;
    return pool_go_on;
  }

 private:
  RunStats& stats_;
};

// How many workers a pool has, and whether a single one gets a thread of its own.
struct PoolShape {
  size_t workers;
  PoolOfOne one;
};

// The pool of a walk: FSUITE_THREADS's workers, each file's work on the main thread with 1;
// otherwise by what the jobs do.
// - Deletes (`changes`) on a disk wait for the device far longer than they use the processor:
//   several workers per processor keep the device busy.
// - Deletes on a file system in memory are a few microseconds of processor and no wait:
//   workers side by side only queue for the same directory and cost their hand-overs, but one
//   worker deleting while the main thread reads the directories and writes the listing halves
//   the work each thread does (on two processors 0.11 s where the main thread alone took
//   0.16 s).
// - Scans of cached files are processor work, and the main thread scans too whenever the file
//   it is to show next is not done: one worker fewer than the processors keeps every
//   processor busy without a thread waiting for one (on two processors the tree's scan took
//   80 ms with one worker, 89 ms with two).
PoolShape pool_shape(bool changes, const SourceWalker& source) {
  constexpr size_t deletes_per_processor = 4;
  if (pool_worker_setting() != 0) return {pool_worker_setting(), PoolOfOne::serial};
  if (!changes) return {pool_workers_beside_main(), PoolOfOne::thread};
  if (drive_in_memory(walk_directory(source))) return {1, PoolOfOne::thread};
  return {pool_worker_count(deletes_per_processor), PoolOfOne::serial};
}

}  // namespace

bool pool_takes(const ArgumentWalk& walk, const SourceWalker* second) {
  if (second != nullptr || walk.pipeline != nullptr || (walk.frame.flags & CONFIRM) != 0) {
    return false;
  }
  if (walk.file_task) return true;
  // An action that changes files: an error prompt could end the run (BREAK), and the files
  // after the failed one must then stay as they are.
  return walk.walked_action != nullptr && !walk.file_step && (walk.frame.flags & BREAK) == 0;
}

int walk_with_pool(const OptionSet& options, SourceWalker& source, SourceWalker* second,
                   RunStats& stats, const ArgumentWalk& walk) {
  const bool changes = !walk.file_task;
  const PoolShape shape = pool_shape(changes, source);
  WorkPool pool(shape.workers, changes ? PoolInterrupts::after_release : PoolInterrupts::as_before,
                shape.one);
  // A serial pool works and shows each job as it is handed over: one file step each.
  const size_t per_job = pool.serial() ? 1 : tasks_per_job;
  std::unique_ptr<TaskJob> tasks;
  // Hands over the file steps gathered so far.
  const auto hand_tasks = [&pool, &tasks] {
    return !tasks || pool.submit(std::move(tasks)) == pool_go_on;
  };
  // The walk's own reports come after the files found before them.
  source.before_report = [&pool, &hand_tasks] {
    return hand_tasks() && pool.finish() == pool_go_on;
  };
  int result = arg_done;
  while (pair_step(options, source, second) != pair_end) {
    if (source.state == walk_entered) {
      if (!hand_tasks()) break;
      if (walk.entered_directory && !walk.entered_after_files) {
        // Counted in turn, done now: the workers go on with the files before it.
        walk.entered_directory(source, second);
        if (pool.submit(std::make_unique<EnteredJob>(stats)) == pool_stop) break;
      } else if (walk.entered_directory) {
        // What is done on entering a directory meets the files before it as they are done.
        if (pool.finish() == pool_stop) break;
        ++stats.directories;
        walk.entered_directory(source, second);
      } else if (pool.submit(std::make_unique<EnteredJob>(stats)) == pool_stop) {
        break;
      }
      continue;
    }
    if (source.state != walk_entry) continue;
    if (changes) {
      if (pool.submit(std::make_unique<ActionJob>(options, stats, walk, source)) == pool_stop) {
        break;
      }
      continue;
    }
    if (!tasks) tasks = std::make_unique<TaskJob>(stats, walk);
    tasks->add(source);
    if (tasks->size() == per_job && !hand_tasks()) break;
  }
  // The file steps gathered last; a pool that stopped drops them unworked.
  hand_tasks();
  if (pool.finish() == pool_stop) {
    result = arg_aborted;
    abort_walks(&source, second);
  }
  source.before_report = nullptr;
  note_undone(source, second);
  return result;
}

}  // namespace fcore
