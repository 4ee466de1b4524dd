// The second copier of a copy run (or of a move across file systems, which copies): while
// the walk goes on, a thread of its own writes the next new files of the argument, each
// complete and without a name, and the main thread gives them their names and shows them in
// walk order; a moved file's source then waits for the flush of the moves, as always. Only a
// file that no question can reach is handed over: no CONFIRM, nothing at the destination name
// yet (so nothing is overwritten), a source the transfer buffer holds whole, room on the
// destination. What a
// user sees stays as a run without it shows: the listing lines and ", ok" in walk order,
// an error report and prompt before any later line, the same statistics; a file the second
// copier could not copy is done again in the ordinary way, which gives its report.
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

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/fileops/copy.h"
#include "core/frame/driver.h"

namespace fcore {

// How far `CopyPipeline::settle` goes.
enum class Settle {
  as_needed,  // the files whose copies are finished, and the first one still being copied
              // while the pipeline is full
  all         // every file handed over
};

class CopyPipeline {
 public:
  // A pipeline for an argument whose destination lies at `destination_directory`; it takes
  // nothing where a second copier does not pay on that file system. For `moves` across file
  // systems it takes only plain files that are not read-only, on another file system than
  // their destination, and hands each named copy's source over to be deleted with the next
  // flush of the moves.
  explicit CopyPipeline(std::string_view destination_directory, bool moves = false);
  ~CopyPipeline();  // drops every copy not yet named, and stops the copier
  CopyPipeline(const CopyPipeline&) = delete;
  CopyPipeline& operator=(const CopyPipeline&) = delete;

  // Hands the file the walks stand on to the second copier when nothing can come between it
  // and the files before it. False: the file is to be done in the ordinary way, after
  // `settle(..., Settle::all)`.
  bool offer(const ArgumentWalk& walk, const SourceWalker& source, SourceWalker& second);

  // Whether files handed over are still to be named and shown.
  bool holds_files();

  // Tells that the run has just made the directory the second walk stands in: the built
  // names in it need no lookup before a copy that the second copier takes.
  void made_directory(SourceWalker& second);

  // Names and shows the finished copies in walk order, as far as `how` says, counting them
  // in `stats`; a copy that failed is done again through the frame, with the error prompt
  // after a failure. `arg_done`, or `arg_aborted` after Abort, when every copy not yet
  // named has been dropped.
  int settle(const ArgumentWalk& walk, const OptionSet& options, RunStats& stats, Settle how);

 private:
  struct Job;

  void copier();
  // Takes the next job no copier has taken and copies it with `buffer`, the lock released
  // meanwhile.
  void copy_next(std::unique_lock<std::mutex>& guard, const TransferBuffer& buffer);
  void start();
  void drop_all();
  // Gives up the copies of every file after the front one: the main thread does those files
  // itself in their turn.
  void take_back_later();
  static void release_hold(Job& job);
  void wait_for(std::unique_lock<std::mutex>& guard, const Job& job);
  int finish(const ArgumentWalk& walk, const OptionSet& options, RunStats& stats, Job& job);
  int run_in_frame(const ArgumentWalk& walk, const OptionSet& options, RunStats& stats,
                   Job& job);

  bool pays_ = false;
  bool moves_ = false;
  TransferBuffer main_buffer_;  // the main thread's, for the copies it takes on
  std::deque<std::unique_ptr<Job>> jobs_;  // in walk order
  size_t next_ = 0;                        // the first job no copier has taken
  bool stopping_ = false;
  size_t idle_copiers_ = 0;       // copiers asleep until there is work
  const Job* awaited_ = nullptr;  // the job whose end the main thread is waiting for
  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable work_finished_;
  std::vector<std::thread> copiers_;
};

}  // namespace fcore
