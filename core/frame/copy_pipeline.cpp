#include "core/frame/copy_pipeline.h"

#include <cerrno>
#include <string>

#include "core/fileops/copy.h"
#include "core/fileops/metadata.h"
#include "core/fileops/relocate.h"
#include "core/frame/built_names.h"
#include "core/platform/drives.h"
#include "core/platform/interrupt.h"
#include "core/platform/tree_paths.h"

namespace fcore {

namespace {

// Threads that copy besides the main one.
constexpr size_t second_copiers = 1;

// Files handed over and not yet shown, at most: enough to keep the copier busy while the
// main thread names and shows, few enough that little waits unnamed in memory.
constexpr size_t pipeline_depth = 32;

// Each waking of a sleeping thread costs system calls of its own: an idle copier is woken
// once this many files wait for it, or when the main thread waits for it.
constexpr size_t wake_batch = 8;

// The result of a job whose copy was given up so that the main thread decides the file in
// its turn, as though no copy had been made before.
constexpr int copy_taken_back = 1;

}  // namespace

// One file handed to the copier: what the frame needs to show it, where the copy goes, and
// the copy itself once it is written.
struct CopyPipeline::Job {
  FileEntry source_entry;
  FileEntry second_entry;  // what the lookup of the built name found (a cleared entry)
  std::string source_path;
  std::string second_path;
  size_t name_start = 0;   // where the built name begins in `second_path`
  TreePlace source_place;
  TreePlace destination_place;
  SmallCopy how = SmallCopy::through_buffer;
  CopyTarget target;
  uint64_t held = 0;       // destination space held for the copy until it is written
  int result = 0;          // the copier's: 0 when `target` holds the whole copy
  LastError cause;         // the copier's error after a failure
  bool finished = false;
};

CopyPipeline::CopyPipeline(std::string_view destination_directory, bool moves)
    : pays_(copy_threads_pay(destination_directory)), moves_(moves) {}

CopyPipeline::~CopyPipeline() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& copier : copiers_) copier.join();
  // What is left was never named: it goes with its handles.
  for (const std::unique_ptr<Job>& job : jobs_) release_hold(*job);
  jobs_.clear();
  interrupt_leave_copy();
}

void CopyPipeline::start() {
  prepare_copy_threads();
  main_buffer_ = alloc_transfer_buffer(transfer_buffer_max);
  // The copiers never see an interrupt: the main thread's handler ends the process, and the
  // copies in flight, which have no names, go with it.
  const InterruptsBlocked blocked;
  for (size_t i = 0; i < second_copiers; ++i) copiers_.emplace_back([this] { copier(); });
}

void CopyPipeline::copier() {
  const TransferBuffer buffer = alloc_transfer_buffer(transfer_buffer_max);
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (!stopping_ && next_ == jobs_.size()) {
      ++idle_copiers_;
      work_ready_.wait(guard, [this] { return stopping_ || next_ < jobs_.size(); });
      --idle_copiers_;
    }
    if (stopping_) return;
    copy_next(guard, buffer);
  }
}

void CopyPipeline::release_hold(Job& job) {
  release_disk_space(job.held);
  job.held = 0;
}

void CopyPipeline::copy_next(std::unique_lock<std::mutex>& guard, const TransferBuffer& buffer) {
  Job& job = *jobs_[next_++];
  guard.unlock();
  const int result =
      buffer.size() != 0
          ? copy_unnamed(job.source_place, job.destination_place, buffer, job.how, job.target)
          : err_no_buffer;
  const LastError cause = last_error();
  // Written (or given up): what the copy takes shows in the file system's own figures now.
  release_hold(job);
  guard.lock();
  job.result = result;
  job.cause = cause;
  job.finished = true;
  if (&job == awaited_) work_finished_.notify_all();
}

void CopyPipeline::wait_for(std::unique_lock<std::mutex>& guard, const Job& job) {
  if (job.finished) return;
  if (idle_copiers_ > 0) work_ready_.notify_all();
  awaited_ = &job;
  work_finished_.wait(guard, [&job] { return job.finished; });
  awaited_ = nullptr;
}

bool CopyPipeline::holds_files() {
  const std::lock_guard<std::mutex> guard(lock_);
  return !jobs_.empty();
}

void CopyPipeline::made_directory(SourceWalker& second) {
  // Its files are new unless one of them is taken by an earlier file of the run, which the
  // commit, taking only a free name, finds out.
  if (pays_ && second.top) second.top->level_flags |= level_fresh;
}

bool CopyPipeline::offer(const ArgumentWalk& walk, const SourceWalker& source,
                         SourceWalker& second) {
  const FileEntry& entry = walker_entry(source);
  // Nothing at the built name (not even a directory), no question, a source the buffer holds.
  if (!pays_ || walk.frame.action == nullptr || walk.file_step || walk.second_text.has_value() ||
      (walk.frame.flags & CONFIRM) != 0 || second.state != walk_ended ||
      entry.size >= transfer_buffer_max) {
    return false;
  }
  // A move takes a file whose source is deleted after its copy: no link (a link is moved as
  // a link) and no read-only file (which stays).
  if (moves_ && (!source.top || source.top->search.via_link ||
                 (entry.attributes & attr_read_only) != 0)) {
    return false;
  }
  int64_t growth = 0;
  if (!frame_has_room(walk.frame, entry, &walker_entry(second), SpaceClaim::claim, &growth)) {
    return false;
  }
  auto job = std::make_unique<Job>();
  job->source_place = tree_place(source.path);
  job->destination_place = tree_place(second.path);
  if (job->destination_place.error == ENOENT) {
    // The first file of a directory that the copy has not made yet makes it, as a copy
    // that cannot create its destination makes its missing directories.
    if (make_dir_chain(second.path) == chain_created) made_directory(second);
    job->destination_place = tree_place(second.path);
  }
  // A destination whose named directory does not exist yet is made by the ordinary copy.
  if (job->source_place.error != 0 || job->destination_place.error != 0 ||
      !job->destination_place.directory) {
    return false;
  }
  const bool apart = tree_places_apart(job->source_place, job->destination_place);
  // A source on the destination's file system (a mount inside the tree) is renamed.
  if (moves_ && !apart) return false;
  job->how = apart ? SmallCopy::through_buffer : SmallCopy::in_system;
  if (interrupt_enter_copy(exit_interrupted) != 0) return false;
  job->source_entry = entry;
  job->second_entry = walker_entry(second);
  job->source_path = source.path;
  job->second_path = second.path;
  job->name_start = second.path_end;
  // Until the copy is written, a check of the destination's space counts it as taken.
  if (dest_drive.has_value() && growth > 0) {
    job->held = hold_disk_space(*dest_drive, static_cast<uint64_t>(growth));
  }
  if (copiers_.empty()) start();
  bool wake = false;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    jobs_.push_back(std::move(job));
    wake = idle_copiers_ > 0 && jobs_.size() - next_ >= wake_batch;
  }
  if (wake) work_ready_.notify_one();
  return true;
}

int CopyPipeline::settle(const ArgumentWalk& walk, const OptionSet& options, RunStats& stats,
                         Settle how) {
  for (;;) {
    Job* front = nullptr;
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (jobs_.empty()) break;
      front = jobs_.front().get();
      while (!front->finished) {
        if (how == Settle::as_needed && jobs_.size() < pipeline_depth) return arg_done;
        if (next_ == jobs_.size()) {
          wait_for(guard, *front);
          break;
        }
        // Rather than wait, the main thread copies as well: the next file no copier took.
        copy_next(guard, main_buffer_);
      }
    }
    const int result = finish(walk, options, stats, *front);
    bool more = false;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      jobs_.pop_front();
      --next_;
      more = !jobs_.empty();
    }
    if (result == arg_aborted) {
      drop_all();
      interrupt_leave_copy();
      return arg_aborted;
    }
    // A copy done again through the frame ended the copy state of the interrupt handling.
    if (more) interrupt_enter_copy(exit_interrupted);
  }
  interrupt_leave_copy();
  return arg_done;
}

int CopyPipeline::finish(const ArgumentWalk& walk, const OptionSet& options, RunStats& stats,
                         Job& job) {
  // An earlier file of the run that built the same name may have been moved in since this
  // one was looked up: the copy is not named, and the frame refuses the file.
  const bool refused = built_name_refused(walk, job.second_path, job.name_start);
  if (job.result == 0 && !refused) {
    const int committed = commit_copy(job.target, CommitRule::new_name_only);
    if (committed == 0) {
      if (moves_) keep_moved_copy(job.source_path, job.second_path, job.source_entry);
      if (walk.built_names != nullptr) walk.built_names->add(job.second_path, job.name_start, "");
      file_frame_done(walk.frame, job.source_entry, &job.second_entry, job.source_path,
                      job.second_path, options);
      file_outcome(walk, frame_done, job.source_entry, stats);
      return arg_done;
    }
    if (committed != commit_name_taken) job.cause = last_error();
  }
  if (job.result == 0) drop_copy(job.target);
  // A copy that ran out of room: the space the later copies hold may be what it lacked, and
  // the figures that let it go were wrong. It is decided as in a run of one file after the
  // other, on the file system's figures as they are with every file before it named and none
  // after it made.
  if (!refused && job.result != copy_taken_back && error_kind(job.cause) == ErrorKind::no_space) {
    take_back_later();
    forget_disk_space();
  }
  // The file is done in the ordinary way, on the name as it is now: an earlier file of the
  // run that built the same name may have taken it since it was looked up (a commit that
  // found the name taken), so the pair step decides again on what is there.
  const int found = lookup_path(job.second_path, job.name_start, job.second_entry);
  if (!refused && !pair_selects(options, job.source_entry, found, job.second_entry)) {
    return arg_done;
  }
  return run_in_frame(walk, options, stats, job);
}

int CopyPipeline::run_in_frame(const ArgumentWalk& walk, const OptionSet& options,
                               RunStats& stats, Job& job) {
  for (;;) {
    // A file refused for want of room is refused as in a run of one file after the other:
    // with no later file's copy taking room meanwhile.
    if (!frame_has_room(walk.frame, job.source_entry, &job.second_entry, SpaceClaim::look)) {
      take_back_later();
    }
    const int result = run_file_frame(walk, options, job.source_entry, &job.second_entry,
                                      job.source_path, job.second_path, job.name_start);
    const int outcome = file_outcome(walk, result, job.source_entry, stats);
    if (outcome == outcome_settled) return arg_done;
    if (outcome == outcome_aborted) return arg_aborted;
    // A retry meets the destination as it is now.
    lookup_path(job.second_path, job.name_start, job.second_entry);
  }
}

void CopyPipeline::take_back_later() {
  std::unique_lock<std::mutex> guard(lock_);
  // No copier takes a later job any more; the main thread does each in its turn.
  for (size_t i = next_; i < jobs_.size(); ++i) {
    Job& job = *jobs_[i];
    release_hold(job);
    job.result = copy_taken_back;
    job.cause = LastError{};
    job.finished = true;
  }
  next_ = jobs_.size();
  // The copies made or being made of the files after the front one are dropped, and with
  // them the room they took.
  for (size_t i = 1; i < jobs_.size(); ++i) {
    Job& job = *jobs_[i];
    wait_for(guard, job);
    if (job.result == 0) {
      drop_copy(job.target);
      job.result = copy_taken_back;
    }
  }
}

void CopyPipeline::drop_all() {
  std::unique_lock<std::mutex> guard(lock_);
  for (size_t i = next_; i < jobs_.size(); ++i) release_hold(*jobs_[i]);
  jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(next_), jobs_.end());
  for (const std::unique_ptr<Job>& job : jobs_) wait_for(guard, *job);
  jobs_.clear();
  next_ = 0;
}

}  // namespace fcore
