// The second copier of a copy run (or of a move across file systems, which copies): while
// the walk goes on, the workers of a pool write the next new files of the argument, each
// complete and without a name, and the main thread gives them their names and shows them in
// walk order; a moved file's source then waits for the flush of the moves, as always. Only a
// file that no question can reach is handed over: no CONFIRM, nothing at the destination name
// yet (so nothing is overwritten), a source the transfer buffer holds whole, room on the
// destination. What a user sees stays as a run without it shows: the listing lines and
// ", ok" in walk order, an error report and prompt before any later line, the same
// statistics; a file the workers could not copy is done again in the ordinary way, which
// gives its report. The pool has as many workers as the run's setting asks, and otherwise
// one fewer than the processors (`pool_workers_beside_main`); even one worker copies beside
// the main thread: naming and showing a file leaves the main thread about as much work as
// the copy itself, so a single thread doing both would be slower than a run with a second
// copier has always been, and a worker more than the processors only makes the threads
// take turns.
//
// On a nearly full destination: the room a file handed over will take counts as taken in
// every check of the destination's space until its copy is written. A file whose turn finds
// no room (or whose copy ran out of it) is decided with the copies of the files after it
// given up, so that it meets the file system as a run of one file after the other leaves it;
// the main thread then does those later files itself, in their turn.
//
// Until it is named, a copy exists only as an open file without a name: an interrupt, a
// hard kill or an Abort at the error prompt leaves nothing of it, so no file is ever there
// that the listing does not show.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fileops/copy.h"
#include "core/frame/driver.h"
#include "core/frame/work_pool.h"

namespace fcore {

// How far `CopyPipeline::settle` goes.
enum class Settle {
  as_needed,  // the files whose copies are finished, and the first one still being copied
              // while the pipeline is full
  all         // every file handed over
};

class CopyPipeline {
 public:
  // A pipeline for an argument whose destination lies at `destination_directory`, whose
  // files are shown with `options` and counted in `stats`; it takes nothing where a second
  // copier does not pay on that file system. For `moves`
  // across file systems it takes only plain files that are not read-only, on another file
  // system than their destination, and hands each named copy's source over to be deleted
  // with the next flush of the moves.
  CopyPipeline(std::string_view destination_directory, const OptionSet& options,
               RunStats& stats, bool moves = false);
  ~CopyPipeline();  // drops every copy not yet named, and stops the workers
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;

  // Hands the file the walks stand on to the workers when nothing can come between it and
  // the files before it, naming and showing meanwhile the earlier files whose copies are
  // finished. False: the file is to be done in the ordinary way, after
  // `settle(..., Settle::all)`.
  bool offer(const ArgumentWalk& walk, const SourceWalker& source, SourceWalker& second);

  // Whether files handed over are still to be named and shown.
  bool holds_files();

  // Tells that the run has just made the directory the second walk stands in: the built
  // names in it need no lookup before a copy that the workers take.
  void made_directory(SourceWalker& second);

  // Names and shows the finished copies in walk order, as far as `how` says, counting them
  // in `stats`; a copy that failed is done again through the frame, with the error prompt
  // after a failure. `arg_done`, or `arg_aborted` after Abort, when every copy not yet
  // named has been dropped.
  int settle(const ArgumentWalk& walk, const OptionSet& options, RunStats& stats, Settle how);

 private:
  class Job;

  // A job's copy, on a worker (or on the main thread when it comes to a job no worker took).
  void work(Job& job, size_t slot);
  // A job's turn, on the main thread: names and shows its copy, or does the file again in
  // the ordinary way. A `PoolVerdict`.
  int release(Job& job);
  // A job the pool drops without its turn (after Abort, or at the end).
  void forget(Job& job);
  // Gives up the copies of every file handed over and not yet shown: the main thread does
  // those files itself in their turn.
  void take_back_later();
  // Where the copy of the file the second walk stands on goes: through the directory of the
  // file handed over before it when both lie in one directory, else resolved (and made, for
  // the first file of a directory the run has not made yet).
  TreePlace destination_place(SourceWalker& second);
  static void release_hold(Job& job);
  int finish(Job& job);
  int run_in_frame(Job& job);

  bool pays_ = false;
  bool moves_ = false;
  const OptionSet& options_;
  RunStats& stats_;
  const ArgumentWalk* walk_ = nullptr;  // the walk of the files handed over
  bool stopped_ = false;                // an Abort ended the argument
  std::vector<TransferBuffer> buffers_;  // one per thread of the pool, made at its first copy
  std::deque<Job*> live_;  // handed over and not yet shown nor dropped, in walk order
  std::string destination_text_;  // the directory part of the last destination resolved
  std::shared_ptr<TreeDirectory> destination_directory_;  // and its open directory
  std::atomic<bool> taking_back_{false};  // the main thread waits for copies under way
  std::optional<WorkPool> pool_;  // last: its jobs go before the rest of the pipeline
};

}  // namespace fcore
