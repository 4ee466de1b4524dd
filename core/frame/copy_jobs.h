// The copies of a copy run (or of a move across file systems, which copies) made beside the
// walk: a new file of the argument becomes a job of the walk's pool, whose worker writes it
// complete and without a name, and whose release on the main thread, in walk order, gives it
// its name and shows it; a moved file's source then waits for the flush of the moves, as
// always. Only a file that no question can reach becomes such a job: no CONFIRM, nothing at
// the destination name yet (so nothing is overwritten), a source the transfer buffer holds
// whole, room on the destination. What a user sees stays as a run of one file after the
// other shows: the listing lines and ", ok" in walk order, an error report and prompt before
// any later line, the same statistics; a file the worker could not copy is done again
// through the frame, which gives its report.
//
// On a nearly full destination: the room a file handed over will take counts as taken in
// every check of the destination's space until its copy is written. A file whose turn finds
// no room (or whose copy ran out of it) is decided with the copies of the files after it
// taken back (`WorkPool::recall_later`), so that it meets the file system as a run of one
// file after the other leaves it; those later files are then done through the frame, in
// their turn.
//
// Until it is named, a copy exists only as an open file without a name: an interrupt, a
// hard kill or an Abort at the error prompt leaves nothing of it, so no file is ever there
// that the listing does not show.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/fileops/copy.h"
#include "core/frame/driver.h"
#include "core/frame/work_pool.h"

namespace fcore {

class CopyJobs {
 public:
  // The copies of an argument whose destination lies at `destination_directory`, whose files
  // are shown with `options` and counted in `stats`; none are made where copying beside the
  // walk does not pay on that file system (`pays`). For `moves` across file systems it takes
  // only plain files that are not read-only, on another file system than their destination,
  // and hands each named copy's source over to be deleted with the next flush of the moves.
  CopyJobs(std::string_view destination_directory, const OptionSet& options, RunStats& stats,
           bool moves = false);
  ~CopyJobs();
  CopyJobs(const CopyJobs&) = delete;
  CopyJobs& operator=(const CopyJobs&) = delete;

  bool pays() const { return pays_; }

  // Whether copies handed over are still to be named and shown.
  bool holds_files() const { return !live_.empty(); }

  // The job that copies the file the walks stand on beside the walk, for `pool` (whose
  // workers and main thread may work it); null when nothing may come between the file and
  // the files before it: it is then done through the frame in its turn.
  std::unique_ptr<PoolJob> offer(const ArgumentWalk& walk, const SourceWalker& source,
                                 SourceWalker& second, WorkPool& pool);

  // Tells that every job handed over has been released (or dropped): an interrupt meets the
  // process's usual handling again until the next job.
  void settled();

  // Tells that the run has just made the directory the second walk stands in: the built
  // names in it need no lookup before a copy beside the walk.
  void made_directory(SourceWalker& second);

 private:
  class Job;

  void work(Job& job, size_t slot);
  void recall(Job& job);
  // A job's turn, on the main thread: names and shows its copy, or does the file again
  // through the frame. A `PoolVerdict`.
  int release(Job& job);
  // A job dropped without its turn (after Abort, or at the end).
  void forget(Job& job);
  int run_in_frame(Job& job);
  // Where the copy of the file the second walk stands on goes: through the directory of the
  // file handed over before it when both lie in one directory, else resolved (and made, for
  // the first file of a directory the run has not made yet).
  TreePlace destination_place(SourceWalker& second);
  static void release_hold(Job& job);

  bool pays_ = false;
  bool moves_ = false;
  const OptionSet& options_;
  RunStats& stats_;
  const ArgumentWalk* walk_ = nullptr;  // the walk of the files handed over
  WorkPool* pool_ = nullptr;            // the pool they were handed to
  std::vector<TransferBuffer> buffers_;  // one per thread of the pool, made at its first copy
  std::deque<Job*> live_;  // handed over and not yet shown nor dropped, in walk order
  std::string destination_text_;  // the directory part of the last destination resolved
  std::shared_ptr<TreeDirectory> destination_directory_;  // and its open directory
};

}  // namespace fcore
