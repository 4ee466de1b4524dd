// The walk loop of every argument. The main thread walks; each step yields a job of the
// walk's pool: an action on a file as the walk found it, a run of scans, a copy made beside
// the walk, an entered directory, or a file done through the frame in its turn. Every job is
// released on the main thread in walk order, where its file is settled (shown, asked about,
// retried, counted) through `settle_file`. A walk whose files must be done one after the
// other has a pool of one, and the same code works and releases each job at once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/frame/built_names.h"
#include "core/frame/copy_jobs.h"
#include "core/frame/driver.h"
#include "core/frame/preview_names.h"
#include "core/frame/progress.h"
#include "core/frame/walk_jobs.h"
#include "core/frame/work_pool.h"
#include "core/platform/dirsearch.h"
#include "core/platform/files.h"
#include "core/select/matcher.h"
#include "core/select/selection.h"

namespace fcore {

namespace {

// One argument's walk, as its jobs see it.
struct WalkRun {
  const OptionSet& options;
  SourceWalker& source;
  SourceWalker* second;
  RunStats& stats;
  const ArgumentWalk& walk;
};

// The file as its job keeps it: what the frame shows and counts.
struct JobFile {
  FileEntry entry;
  std::string path;
};

// Keeps what a preview's file has done to the names of the run, for the later files.
void preview_acted(const ArgumentWalk& walk, const SourceWalker& source,
                   const SourceWalker* second) {
  PreviewNames& names = run_preview_names();
  if (walk.source_goes) names.take_away(source.path, source.path_end);
  if (walk.second_built && second != nullptr) {
    names.build(second->path, second->path_end, walker_entry(source));
  }
}

// A file done through the frame (or the tool's own file step) in its turn, on the main
// thread, while the walks stand on it: it may ask, and it meets what every file before it
// did. A Retry reads the second entry again.
class FrameJob : public PoolJob {
 public:
  explicit FrameJob(WalkRun& run) : run_(run) {}

  void work(size_t /*slot*/) override {}

  int release() override {
    const ArgumentWalk& walk = run_.walk;
    SourceWalker& source = run_.source;
    SourceWalker* const second = run_.second;
    return settle_file(
        walk, run_.stats, walker_entry(source),
        [&] {
          const int result = step();
          if (walk.frame.preview && result == frame_done) preview_acted(walk, source, second);
          return result;
        },
        [second] {
          if (second != nullptr) reread_second(*second);
        });
  }

 private:
  int step() {
    const ArgumentWalk& walk = run_.walk;
    SourceWalker& source = run_.source;
    SourceWalker* const second = run_.second;
    if (walk.file_step) return walk.file_step(source, second);
    std::optional<std::string_view> second_text;
    size_t name_start = 0;
    if (walk.second_text.has_value()) {
      second_text = *walk.second_text;
    } else if (second != nullptr) {
      second_text = second->path;
      name_start = second->path_end;
    }
    const int foreseen = walk.frame.preview && walk.foresee != nullptr
                             ? walk.foresee(source, second, walk.frame.flags)
                             : 0;
    return run_file_frame(walk, run_.options, walker_entry(source),
                          second != nullptr ? &walker_entry(*second) : nullptr, source.path,
                          second_text, name_start, foreseen);
  }

  WalkRun& run_;
};

// The frame's action on one file, done by a worker on the file as the walk found it.
class ActionJob : public PoolJob {
 public:
  explicit ActionJob(WalkRun& run)
      : run_(run), file_{walker_entry(run.source), run.source.path},
        select_mask_(run.source.select_mask) {
    // Reached through the directory its listing read it from: no path is resolved again.
    walked_.place = walker_place(run.source);
    unread_ = file_.entry.status_unread;
    if (!unread_) take_status(run.source.top && run.source.top->search.via_link);
  }

  void work(size_t /*slot*/) override {
    if (unread_ && !read_status()) {
      walked_.place = TreePlace();
      return;
    }
    if (in_turn_) return;
    // The CAUSE line tells what went wrong in this action only.
    clear_last_error();
    result_ = run_.walk.walked_action(walked_);
    error_ = last_error();
    // The place's directory is let go by the thread that took it.
    walked_.place = TreePlace();
  }

  int release() override {
    if (passed_over_) return pool_go_on;
    const ArgumentWalk& walk = run_.walk;
    bool again = in_turn_;
    return settle_file(
        walk, run_.stats, file_.entry,
        [&] {
          if (again) {
            clear_last_error();
            result_ = walk.frame.action(file_.path, std::string());
            error_ = last_error();
          }
          again = true;
          if (result_ == 0) {
            file_frame_done(walk.frame, file_.entry, nullptr, file_.path, std::nullopt,
                            run_.options);
          } else {
            restore_last_error(error_);
            file_frame_failed(walk.frame, file_.entry, nullptr, file_.path, std::nullopt,
                              run_.options, result_);
          }
          return result_;
        },
        [] {});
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

  WalkRun& run_;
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
// file) and handing it over alone would cost a good part of that. A Retry works the file
// again, on the main thread.
class TaskJob : public PoolJob {
 public:
  explicit TaskJob(WalkRun& run) : run_(run) { tasks_.reserve(tasks_per_job); }

  void add(const SourceWalker& source) { tasks_.push_back(run_.walk.file_task(source)); }
  size_t size() const { return tasks_.size(); }

  void work(size_t /*slot*/) override {
    for (const std::unique_ptr<FileTask>& task : tasks_) task->work();
  }

  int release() override {
    for (const std::unique_ptr<FileTask>& task : tasks_) {
      FileTask& file = *task;
      if (settle_file(run_.walk, run_.stats, file.counted_entry(), [&file] { return file.show(); },
                      [&file] { file.work(); }) == pool_stop) {
        return pool_stop;
      }
    }
    return pool_go_on;
  }

 private:
  WalkRun& run_;
  std::vector<std::unique_ptr<FileTask>> tasks_;
};

// A directory the walk entered: counted in turn, so that a run stopped at a file before it
// does not count it. Where what the walk does on entering it meets what the files before it
// did, that is done in its turn too.
class EnteredJob : public PoolJob {
 public:
  EnteredJob(WalkRun& run, bool acts) : run_(run), acts_(acts) {}
  void work(size_t /*slot*/) override {}
  int release() override {
    ++run_.stats.directories;
    if (acts_) run_.walk.entered_directory(run_.source, run_.second);
    return pool_go_on;
  }

 private:
  WalkRun& run_;
  bool acts_;
};

// Whether the files of this walk may be worked beside it (`walked_action` or `file_task`
// set, and nothing that needs every file done in turn).
bool pool_takes(const ArgumentWalk& walk, const SourceWalker* second) {
  if (second != nullptr || walk.copies != nullptr || (walk.frame.flags & CONFIRM) != 0) {
    return false;
  }
  if (walk.file_task) return true;
  // An action that changes files: an error prompt could end the run (BREAK), and the files
  // after the failed one must then stay as they are.
  return walk.walked_action != nullptr && !walk.file_step && (walk.frame.flags & BREAK) == 0;
}

// Whether a walk whose files show their progress does each in turn: work shown later shows
// no progress, so where the listing is a terminal each file is done in turn and a long one
// shows how far it is. One file named without a wildcard and without recursion is done in
// turn too: a pool has nothing to do beside it, and its output goes out while it is read
// instead of waiting for its end.
bool progress_in_turn(const ArgumentWalk& walk, const SourceWalker& source) {
  if (!walk.shows_progress) return false;
  const bool one_file = (source.walk_mode & walk_flat) != 0 && !source.name_pattern.empty() &&
                        first_wildcard(source.name_pattern) == std::string_view::npos;
  return one_file || progress_can_show(walk.frame.listing);
}

// What the jobs of a walk do.
PoolWork pool_work(const ArgumentWalk& walk, const SourceWalker& source,
                   const SourceWalker* second) {
  // A preview acts on no file: nothing is left for a pool's workers to do.
  if (walk.frame.preview) return PoolWork::in_turn;
  if (walk.copies != nullptr) return walk.copies->pays() ? PoolWork::copies : PoolWork::in_turn;
  if (!pool_takes(walk, second) || progress_in_turn(walk, source)) return PoolWork::in_turn;
  return walk.file_task ? PoolWork::scans : PoolWork::deletes;
}

// Whether the walk hands plain files over with their status unread: the work on them reads
// it where it opens the file, and nothing shown or tested before needs it.
bool status_left_unread(const ArgumentWalk& walk, PoolWork work, const OptionSet& options) {
  return walk.status_at_open && (work == PoolWork::deletes || work == PoolWork::scans) &&
         (walk.frame.flags & (JABBER | CONFIRM)) == 0 &&
         (options.flags & (OLD | DAY | YOUNGER)) == 0;
}

// Hands `job` over; one that waits for nothing runs at once when no job is before it.
int hand_over(WorkPool& pool, std::unique_ptr<PoolJob> job) {
  return pool.pending() == 0 ? pool.run_now(std::move(job)) : pool.submit(std::move(job));
}

// The step of a directory the walk entered.
int enter_directory(WalkRun& run, WorkPool& pool) {
  const ArgumentWalk& walk = run.walk;
  if (!walk.entered_directory) return hand_over(pool, std::make_unique<EnteredJob>(run, false));
  if (walk.entered_after_files) {
    // What is done on entering it meets the files before it as they are done, and the walk
    // goes on from what it did.
    return pool.run_now(std::make_unique<EnteredJob>(run, true));
  }
  // Done now, counted in turn: the workers go on with the files before it.
  walk.entered_directory(run.source, run.second);
  return hand_over(pool, std::make_unique<EnteredJob>(run, false));
}

// The step of a file done through the frame in its turn, once every file before it is.
int frame_in_turn(WalkRun& run, WorkPool& pool) {
  const ArgumentWalk& walk = run.walk;
  const bool earlier_copies = walk.copies != nullptr && walk.copies->holds_files();
  if (pool.finish() == pool_stop) return pool_stop;
  if (walk.copies != nullptr) walk.copies->settled();
  SourceWalker* const second = run.second;
  // The frame acts on the name as it is: a lookup left out is made now, and so is one made
  // while earlier copies were still on their way, which may since have taken or replaced
  // what is under the name (sources that build one name), or moved a file in.
  if (second != nullptr && (second->lookup_skipped || earlier_copies)) {
    const int found = reread_second(*second);
    if (!pair_still_selected(walk, run.options, walker_entry(run.source), run.source.path, found,
                             walker_entry(*second), second->path, second->path_end)) {
      return pool_go_on;
    }
  }
  return pool.run_now(std::make_unique<FrameJob>(run));
}

}  // namespace

int walk_argument(const OptionSet& options, SourceWalker& source, SourceWalker* second,
                  RunStats& stats, const ArgumentWalk& walk) {
  WalkRun run{options, source, second, stats, walk};
  const PoolWork work = pool_work(walk, source, second);
  WorkPool pool(
      pool_shape(work, work == PoolWork::deletes ? walk_directory(source) : std::string()));
  source.leave_plain_unread = status_left_unread(walk, work, options);
  // A serial pool works and shows each job as it is handed over: one file step each.
  const size_t per_job = pool.serial() ? 1 : tasks_per_job;
  std::unique_ptr<TaskJob> tasks;
  // Hands over the file steps gathered so far.
  const auto hand_tasks = [&pool, &tasks] {
    return !tasks || pool.submit(std::move(tasks)) == pool_go_on;
  };
  // The walk's own reports come after the files found before them.
  std::function<bool(const WalkUndone&)> report = std::move(source.report_undone);
  source.report_undone = [&pool, &hand_tasks, &report](const WalkUndone& undone) {
    if (!hand_tasks() || pool.finish() != pool_go_on) return false;
    return !report || report(undone);
  };
  BuiltNames* const guarded = walk.guards_built_names ? walk.built_names : nullptr;
  bool stopped = false;
  while (!stopped && pair_step(options, source, second, guarded, walk.complete) != pair_end) {
    if (source.state == walk_entered) {
      stopped = !hand_tasks() || enter_directory(run, pool) == pool_stop;
      continue;
    }
    if (source.state != walk_entry) continue;
    // A name an earlier file of the run has taken away is not there for the real run.
    if (walk.frame.preview && !preview_meets(source)) continue;
    int verdict = pool_go_on;
    switch (work) {
      case PoolWork::scans:
        if (!tasks) tasks = std::make_unique<TaskJob>(run);
        tasks->add(source);
        if (tasks->size() == per_job && !hand_tasks()) verdict = pool_stop;
        break;
      case PoolWork::deletes:
        verdict = pool.submit(std::make_unique<ActionJob>(run));
        break;
      case PoolWork::copies:
        if (std::unique_ptr<PoolJob> copy = walk.copies->offer(walk, source, *second, pool)) {
          verdict = pool.submit(std::move(copy));
        } else {
          verdict = frame_in_turn(run, pool);
        }
        break;
      case PoolWork::in_turn:
        verdict = frame_in_turn(run, pool);
        break;
    }
    stopped = verdict == pool_stop;
  }
  // The file steps gathered last; a pool that stopped drops them unworked.
  if (!stopped) stopped = !hand_tasks();
  int result = arg_done;
  if (stopped || pool.finish() == pool_stop) {
    result = arg_aborted;
    note_undone(source, second);
    abort_walks(&source, second);
  } else {
    note_undone(source, second);
  }
  source.report_undone = std::move(report);
  source.leave_plain_unread = false;
  if (walk.copies != nullptr) walk.copies->settled();
  return result;
}

}  // namespace fcore
