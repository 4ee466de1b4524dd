// The forms in which a file's step can run beside the walk, on the workers of a
// `WorkPool`: an action on the file as the walk found it, or a tool's own file step split
// into its work and the showing of its result.
#pragma once

#include "core/platform/tree_paths.h"
#include "core/select/file_entry.h"

namespace fcore {

// A file as the walk found it, for work on another thread: its place, resolved on the main
// thread, and what the walk read of its status.
struct WalkedFile {
  TreePlace place;
  bool read_only = false;  // the owner write bit is clear and the entry is no link
  bool last_name = false;  // a plain file, no link, with this one name: deleting it frees
                           // its space
  uint64_t size = 0;
};

// An action on a walked file that may run on any thread: returns 0 or an action error code
// with the last error (kept per thread) set. It writes to no stream.
using WalkedAction = int (*)(const WalkedFile& file);

// A tool's file step in two halves: `work` reads or changes files on any thread and keeps
// what it found; `show`, on the main thread and in walk order, writes what the step writes
// and returns a frame result, as a `file_step` does. After the error prompt's Retry the
// task is worked and shown again on the main thread.
class FileTask {
 public:
  virtual ~FileTask() = default;
  virtual void work() = 0;
  virtual int show() = 0;
  // The entry a file done is counted with: the task's copy of the walk's entry, with the
  // status the work read where the walk left it unread (`FileEntry::status_unread`).
  virtual const FileEntry& counted_entry() const = 0;
};

}  // namespace fcore
