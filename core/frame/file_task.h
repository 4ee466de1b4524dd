// The form in which a tool's own file step can run beside the walk, on the workers of a
// `WorkPool`: split into its work and the showing of its result (an action on a file as the
// walk found it is `WalkedAction`).
#pragma once

#include "core/fileops/walked_file.h"
#include "core/select/file_entry.h"

namespace fcore {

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
