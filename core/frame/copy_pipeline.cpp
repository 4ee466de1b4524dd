#include "core/frame/copy_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/fileops/copy.h"
#include "core/fileops/metadata.h"
#include "core/fileops/relocate.h"
#include "core/frame/built_names.h"
#include "core/platform/drives.h"
#include "core/platform/interrupt.h"
#include "core/platform/tree_paths.h"
#include "core/platform/wait_word.h"

namespace fcore {

namespace {

// The result of a job whose copy was given up so that the main thread decides the file in
// its turn, as though no copy had been made before.
constexpr int copy_taken_back = 1;

// Where a job's copy stands. Only the thread that moves a job out of `copy_waiting` touches
// its copy: a worker that begins it, or the main thread that gives it up first.
enum : uint32_t {
  copy_waiting = 0,
  copy_working = 1,
  copy_finished = 2,
  copy_given_up = 3
};

}  // namespace

// One file handed to the workers: what the frame needs to show it, where the copy goes, and
// the copy itself once it is written. The fields from `target` on belong to the thread that
// moved `state` out of `copy_waiting` until the copy is finished.
class CopyPipeline::Job : public PoolJob {
 public:
  explicit Job(CopyPipeline& pipeline) : pipeline_(pipeline) {}
  ~Job() override { pipeline_.forget(*this); }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void work(size_t slot) override { pipeline_.work(*this, slot); }
  int release() override { return pipeline_.release(*this); }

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
  int result = 0;          // the copy's: 0 when `target` holds the whole copy
  LastError cause;         // the copy's error after a failure
  std::atomic<uint32_t> state{copy_waiting};

 private:
  CopyPipeline& pipeline_;
};

CopyPipeline::CopyPipeline(std::string_view destination_directory, const OptionSet& options,
                           RunStats& stats, bool moves)
    : pays_(copy_threads_pay(destination_directory)),
      moves_(moves),
      options_(options),
      stats_(stats) {}

CopyPipeline::~CopyPipeline() {
  // What is left was never named: it goes with its handles.
  pool_.reset();
  interrupt_leave_copy();
}

void CopyPipeline::release_hold(Job& job) {
  release_disk_space(job.held);
  job.held = 0;
}

void CopyPipeline::work(Job& job, size_t slot) {
  uint32_t waiting = copy_waiting;
  // A job given up meanwhile (`take_back_later`) is left to the main thread.
  if (!job.state.compare_exchange_strong(waiting, copy_working)) return;
  TransferBuffer& buffer = buffers_[slot];
  if (buffer.size() == 0) buffer = alloc_transfer_buffer(transfer_buffer_max);
  const int result =
      buffer.size() != 0
          ? copy_unnamed(job.source_place, job.destination_place, buffer, job.how, job.target)
          : err_no_buffer;
  job.cause = last_error();
  job.result = result;
  // Written (or given up): what the copy takes shows in the file system's own figures now.
  release_hold(job);
  job.state.store(copy_finished);
  if (taking_back_.load()) wake_word(job.state, 1);
}

void CopyPipeline::forget(Job& job) {
  // On the main thread, for a job the pool drops unworked or unshown: its copy goes with it.
  release_hold(job);
  const auto at = std::find(live_.begin(), live_.end(), &job);
  if (at != live_.end()) live_.erase(at);
}

bool CopyPipeline::holds_files() { return !live_.empty(); }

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
  auto job = std::make_unique<Job>(*this);
  // The source is opened in the directory its listing read.
  job->source_place = walker_place(source);
  job->destination_place = destination_place(second);
  // A destination whose named directory does not exist yet is made by the ordinary copy.
  if (job->source_place.error != 0 || job->destination_place.error != 0 ||
      !job->destination_place.directory) {
    return false;
  }
  const bool apart = tree_places_apart(job->source_place, job->destination_place);
  // A source on the destination's file system (a mount inside the tree) is renamed.
  if (moves_ && !apart) return false;
  if (interrupt_enter_copy(exit_interrupted) != 0) return false;
  job->how = apart ? SmallCopy::through_buffer : SmallCopy::in_system;
  job->source_entry = entry;
  job->second_entry = walker_entry(second);
  job->source_path = source.path;
  job->second_path = second.path;
  job->name_start = second.path_end;
  // Until the copy is written, a check of the destination's space counts it as taken.
  if (dest_drive.has_value() && growth > 0) {
    job->held = hold_disk_space(*dest_drive, static_cast<uint64_t>(growth));
  }
  walk_ = &walk;
  if (!pool_.has_value()) {
    prepare_copy_threads();
    pool_.emplace(pool_workers_beside_main(), PoolInterrupts::as_before, PoolOfOne::thread);
    buffers_.resize(pool_->slots());
  }
  live_.push_back(job.get());
  // The files before it whose copies are finished are named and shown meanwhile; an Abort
  // among them drops this one too.
  if (pool_->submit(std::move(job)) == pool_stop) stopped_ = true;
  return true;
}

TreePlace CopyPipeline::destination_place(SourceWalker& second) {
  const std::string_view path = second.path;
  const size_t slash = path.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  const bool plain_name = !name.empty() && name != "." && name != "..";
  if (plain_name && destination_directory_ && path.substr(0, slash) == destination_text_) {
    TreePlace place;
    place.directory = destination_directory_;
    place.name.assign(name);
    return place;
  }
  TreePlace place = tree_place(path);
  if (place.error == ENOENT) {
    // The first file of a directory that the copy has not made yet makes it, as a copy
    // that cannot create its destination makes its missing directories.
    if (make_dir_chain(path) == chain_created) made_directory(second);
    place = tree_place(path);
  }
  destination_directory_.reset();
  if (plain_name && place.error == 0 && place.directory && place.name == name) {
    destination_text_.assign(path.substr(0, slash));
    destination_directory_ = place.directory;
  }
  return place;
}

int CopyPipeline::settle(const ArgumentWalk& /*walk*/, const OptionSet& /*options*/,
                         RunStats& /*stats*/, Settle how) {
  if (how == Settle::all && !stopped_ && pool_.has_value() && pool_->finish() == pool_stop) {
    stopped_ = true;
  }
  if (stopped_) {
    // The copies not yet named go with the pool.
    pool_.reset();
    interrupt_leave_copy();
    return arg_aborted;
  }
  if (how == Settle::all) interrupt_leave_copy();
  return arg_done;
}

int CopyPipeline::release(Job& job) {
  // Released in the order handed over: the job is the first of `live_`.
  if (!live_.empty() && live_.front() == &job) live_.pop_front();
  if (finish(job) == arg_aborted) {
    stopped_ = true;
    return pool_stop;
  }
  // A copy done again through the frame ended the copy state of the interrupt handling.
  if (holds_files()) interrupt_enter_copy(exit_interrupted);
  return pool_go_on;
}

int CopyPipeline::finish(Job& job) {
  const ArgumentWalk& walk = *walk_;
  // An earlier file of the run that built the same name may have been moved in since this
  // one was looked up: the copy is not named, and the frame refuses the file.
  const bool refused = built_name_refused(walk, job.second_path, job.name_start);
  if (job.result == 0 && !refused) {
    // The name and the line that shows it go together: an interrupt that comes after the
    // copy is named takes effect once its line is written, so that the listing shows every
    // copy an interrupted run leaves.
    InterruptHold hold;
    const int committed = commit_copy(job.target, CommitRule::new_name_only);
    if (committed == 0) {
      if (moves_) keep_moved_copy(job.source_path, job.second_path, job.source_entry);
      if (walk.built_names != nullptr) walk.built_names->add(job.second_path, job.name_start, "");
      file_frame_done(walk.frame, job.source_entry, &job.second_entry, job.source_path,
                      job.second_path, options_);
      file_outcome(walk, frame_done, job.source_entry, stats_);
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
  if (!refused && !pair_selects(options_, job.source_entry, found, job.second_entry)) {
    return arg_done;
  }
  return run_in_frame(job);
}

int CopyPipeline::run_in_frame(Job& job) {
  const ArgumentWalk& walk = *walk_;
  for (;;) {
    // A file refused for want of room is refused as in a run of one file after the other:
    // with no later file's copy taking room meanwhile.
    if (!frame_has_room(walk.frame, job.source_entry, &job.second_entry, SpaceClaim::look)) {
      take_back_later();
    }
    const int result = run_file_frame(walk, options_, job.source_entry, &job.second_entry,
                                      job.source_path, job.second_path, job.name_start);
    const int outcome = file_outcome(walk, result, job.source_entry, stats_);
    if (outcome == outcome_settled) return arg_done;
    if (outcome == outcome_aborted) return arg_aborted;
    // A retry meets the destination as it is now.
    lookup_path(job.second_path, job.name_start, job.second_entry);
  }
}

void CopyPipeline::take_back_later() {
  // Every later file is given up: one whose copy is not begun is never copied (a worker
  // that comes to it leaves it) and the room it held is free again; one under way is waited
  // for; a copy made is dropped, and with it the room it took.
  taking_back_.store(true);
  for (Job* job : live_) {
    uint32_t state = copy_waiting;
    if (job->state.compare_exchange_strong(state, copy_given_up)) {
      release_hold(*job);
      job->result = copy_taken_back;
      job->cause = LastError{};
      continue;
    }
    while (state == copy_working) {
      wait_word(job->state, copy_working);
      state = job->state.load();
    }
    if (state == copy_finished && job->result == 0) {
      drop_copy(job->target);
      job->result = copy_taken_back;
    }
  }
  taking_back_.store(false);
}

}  // namespace fcore
