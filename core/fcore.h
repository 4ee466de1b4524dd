// The chief header of fcore: the records and result codes that pass between the layers of
// every tool (main routine, per-argument routine, per-file frame, actions), and the headers
// of the shared modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/options/option_table.h"
#include "core/select/file_entry.h"

namespace fcore {

// Statistics of one run, counted over every argument.
struct RunStats {
  uint64_t cluster_bytes = 0;  // allocation unit of the drive measured last; 0 = not measured
  uint64_t directories = 0;    // subdirectories the walks entered
  uint64_t files = 0;          // files whose frame ended with result 0
  uint64_t bytes = 0;          // sum of their sizes
  uint64_t clusters = 0;       // sum of the allocation units they occupy
};

// Bytes by which the destination grew: the sum of the size differences of every successful
// frame that had a second entry.
extern int64_t net_growth;

// The destination's drive for the disk-space check of the per-file frame: the directory whose
// file system is queried. Empty: no check.
extern std::optional<std::string> dest_drive;

// Codes of one walk step; a walker keeps the code of its last step as its state.
enum WalkCode : int {
  walk_entry = 1,     // a matching entry is current
  walk_entered = 2,   // the walk entered a subdirectory
  walk_ended = 4,     // the walk has ended
  walk_left = 8,      // the walk left a subdirectory
  walk_no_level = 16  // ended without a level to work on
};

// `pair_step` returns this when the walk of the argument has ended.
constexpr int pair_end = -7;

// Results of the per-file frame.
enum FrameResult : int {
  frame_done = 0,     // the action succeeded, or there was none
  frame_no = 4,       // the user answered No
  frame_no_room = -1  // the disk-space check failed; the action did not run
};

// Answers of the error prompt.
enum PromptAnswer : int { prompt_continue = 0, prompt_abort = 1, prompt_retry = 2 };

// Results of a per-argument routine.
enum ArgumentResult : int {
  arg_done = 0,
  arg_dest_drive = 257,    // the destination's drive cannot be queried
  arg_source_drive = 258,  // the source's drive cannot be queried
  arg_recursion = 259,     // recursive work into the source's own subtree refused
  arg_aborted = 272        // the user chose Abort at the error prompt
};

// Exit statuses besides the results of the arguments.
constexpr int exit_failed_file = 4;    // a run that ended normally after a file failed for good
constexpr int exit_user_abort = 9;     // the answer Ab at a per-file prompt
constexpr int exit_interrupted = 255;  // an interrupted file copy

// Error codes of the actions; the message composer turns each into a phrase.
enum ActionError : int {
  err_written_by_run = -10,     // refused before the action: the same run has moved a file
                                // into the name (reported by the frame with its own text)
  err_delete_dest = -8,         // deleting an existing destination before a rename failed
  err_rename = -7,              // a rename failed for good
  err_delete_source = -6,       // deleting the source after it was copied failed
  err_interrupt_handler = -4,   // installing the interrupt handler failed
  err_open_source = -3,         // opening the source failed
  err_create_dest = -2,         // creating the destination failed
  err_no_buffer = -1,           // no transfer buffer of at least 1024 bytes
  err_write_short = 1,          // a write moved fewer bytes than asked
  err_read_short = 2,           // a read moved fewer bytes than asked
  err_different_content = 3,
  err_different_length = 4,
  err_string_not_found = 7,
  err_process_failed = 8
};

// The action a tool plugs into the per-file frame: source path and second text (possibly
// empty); returns 0 or an action error code, and may leave the system's last error set.
using Action = int (*)(const std::string& source, const std::string& second);

}  // namespace fcore
