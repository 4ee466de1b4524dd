#include "core/frame/copy_jobs.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/fileops/copy.h"
#include "core/fileops/metadata.h"
#include "core/fileops/relocate.h"
#include "core/frame/built_names.h"
#include "core/frame/walk_jobs.h"
#include "core/platform/drives.h"
#include "core/platform/interrupt.h"
#include "core/platform/tree_paths.h"

namespace fcore {

namespace {

// The result of a job whose copy was taken back so that its file is decided in its turn, as
// though no copy had been made before.
constexpr int copy_taken_back = 1;

}  // namespace

// One file handed to the pool: what the frame needs to show it, where the copy goes, and the
// copy itself once it is written. The fields from `target` on belong to the thread that
// works the job until its work has ended.
class CopyJobs::Job : public PoolJob {
 public:
  explicit Job(CopyJobs& copies) : copies_(copies) {}
  ~Job() override { copies_.forget(*this); }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  void work(size_t slot) override { copies_.work(*this, slot); }
  int release() override { return copies_.release(*this); }
  void recall() override { copies_.recall(*this); }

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
  bool worked = false;     // the copy was tried: `result` tells how it went
  int result = 0;          // the copy's: 0 when `target` holds the whole copy
  LastError cause;         // the copy's error after a failure

 private:
  CopyJobs& copies_;
};

CopyJobs::CopyJobs(std::string_view destination_directory, const OptionSet& options,
                   RunStats& stats, bool moves)
    : pays_(copy_threads_pay(destination_directory)),
      moves_(moves),
      options_(options),
      stats_(stats) {}

CopyJobs::~CopyJobs() { interrupt_leave_copy(); }

void CopyJobs::release_hold(Job& job) {
  release_disk_space(job.held);
  job.held = 0;
}

void CopyJobs::work(Job& job, size_t slot) {
  TransferBuffer& buffer = buffers_[slot];
  if (buffer.size() == 0) buffer = alloc_transfer_buffer(transfer_buffer_max);
  job.result =
      buffer.size() != 0
          ? copy_unnamed(job.source_place, job.destination_place, buffer, job.how, job.target)
          : err_no_buffer;
  job.cause = last_error();
  job.worked = true;
  // Written (or given up): what the copy takes shows in the file system's own figures now.
  release_hold(job);
}

void CopyJobs::recall(Job& job) {
  // A copy not begun is never made, and the room it held is free again; a copy made is
  // dropped, and with it the room it took. A copy that failed keeps its failure.
  release_hold(job);
  if (!job.worked) {
    job.result = copy_taken_back;
    job.cause = LastError{};
  } else if (job.result == 0) {
    drop_copy(job.target);
    job.result = copy_taken_back;
  }
}

void CopyJobs::forget(Job& job) {
  // On the main thread, for a job the pool drops unworked or unshown: its copy goes with it.
  release_hold(job);
  const auto at = std::find(live_.begin(), live_.end(), &job);
  if (at != live_.end()) live_.erase(at);
}

void CopyJobs::settled() { interrupt_leave_copy(); }

void CopyJobs::made_directory(SourceWalker& second) {
  // Its files are new unless one of them is taken by an earlier file of the run, which the
  // commit, taking only a free name, finds out.
  if (pays_ && second.top) second.top->level_flags |= level_fresh;
}

std::unique_ptr<PoolJob> CopyJobs::offer(const ArgumentWalk& walk, const SourceWalker& source,
                                         SourceWalker& second, WorkPool& pool) {
  const FileEntry& entry = walker_entry(source);
  // Nothing at the built name (not even a directory), no question, a source the buffer holds.
  if (!pays_ || walk.frame.action == nullptr || walk.file_step || walk.second_text.has_value() ||
      (walk.frame.flags & CONFIRM) != 0 || second.state != walk_ended ||
      entry.size >= transfer_buffer_max) {
    return nullptr;
  }
  // A move takes a file whose source is deleted after its copy: no link (a link is moved as
  // a link) and no read-only file (which stays).
  if (moves_ && (!source.top || source.top->search.via_link ||
                 (entry.attributes & attr_read_only) != 0)) {
    return nullptr;
  }
  int64_t growth = 0;
  if (!frame_has_room(walk.frame, entry, &walker_entry(second), SpaceClaim::claim, &growth)) {
    return nullptr;
  }
  auto job = std::make_unique<Job>(*this);
  // The source is opened in the directory its listing read.
  job->source_place = walker_place(source);
  job->destination_place = destination_place(second);
  // A destination whose named directory does not exist yet is made by the ordinary copy.
  if (job->source_place.error != 0 || job->destination_place.error != 0 ||
      !job->destination_place.directory) {
    return nullptr;
  }
  const bool apart = tree_places_apart(job->source_place, job->destination_place);
  // A source on the destination's file system (a mount inside the tree) is renamed.
  if (moves_ && !apart) return nullptr;
  if (interrupt_enter_copy(exit_interrupted) != 0) return nullptr;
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
  if (buffers_.empty()) {
    prepare_copy_threads();
    buffers_.resize(pool.slots());
  }
  pool_ = &pool;
  live_.push_back(job.get());
  return job;
}

TreePlace CopyJobs::destination_place(SourceWalker& second) {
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

int CopyJobs::release(Job& job) {
  // Released in the order handed over: the job is the first of `live_`.
  if (!live_.empty() && live_.front() == &job) live_.pop_front();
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
      return settle_file(
          walk, stats_, job.source_entry,
          [&] {
            file_frame_done(walk.frame, job.source_entry, &job.second_entry, job.source_path,
                            job.second_path, options_);
            return static_cast<int>(frame_done);
          },
          [] {});
    }
    if (committed != commit_name_taken) job.cause = last_error();
  }
  if (job.result == 0) drop_copy(job.target);
  // A copy that ran out of room: the space the later copies hold may be what it lacked, and
  // the figures that let it go were wrong. It is decided as in a run of one file after the
  // other, on the file system's figures as they are with every file before it named and none
  // after it made.
  if (!refused && job.result != copy_taken_back && error_kind(job.cause) == ErrorKind::no_space) {
    pool_->recall_later();
    forget_disk_space();
  }
  // The file is done through the frame, on the name as it is now: an earlier file of the run
  // that built the same name may have taken it since it was looked up (a commit that found
  // the name taken), so the pair decision is made again on what is there.
  const int found = lookup_path(job.second_path, job.name_start, job.second_entry);
  if (!pair_still_selected(walk, options_, job.source_entry, job.source_path, found,
                           job.second_entry, job.second_path, job.name_start)) {
    return pool_go_on;
  }
  const int verdict = run_in_frame(job);
  // A copy done again through the frame ended the copy state of the interrupt handling.
  if (verdict == pool_go_on && !live_.empty()) interrupt_enter_copy(exit_interrupted);
  return verdict;
}

int CopyJobs::run_in_frame(Job& job) {
  const ArgumentWalk& walk = *walk_;
  return settle_file(
      walk, stats_, job.source_entry,
      [&] {
        // A file refused for want of room is refused as in a run of one file after the
        // other: with no later file's copy taking room meanwhile.
        if (!frame_has_room(walk.frame, job.source_entry, &job.second_entry, SpaceClaim::look)) {
          pool_->recall_later();
        }
        return run_file_frame(walk, options_, job.source_entry, &job.second_entry,
                              job.source_path, job.second_path, job.name_start);
      },
      // A retry meets the destination as it is now.
      [&] { lookup_path(job.second_path, job.name_start, job.second_entry); });
}

}  // namespace fcore
