// Interrupt handling of a file copy: while a copy runs, SIGINT, SIGTERM and SIGHUP close and
// delete the partial destination and end the process, so that an interrupted copy never
// leaves a truncated file behind. Outside a copy the process keeps its own handling.
#pragma once

#include <string_view>

#include "core/platform/files.h"

namespace fcore {

// Remembers the destination path of the copy about to run; no handle is watched yet. False,
// with the last error set, when the path is longer than any path the system accepts.
bool interrupt_set_destination(std::string_view path);

// Installs `copy_interrupt` for the three signals, remembering their previous handling;
// `exit_status` is the status the handler ends the process with. A signal the process
// ignores (started under nohup, or in the background) stays ignored. 0, or -1 with the last
// error set.
int interrupt_install(int exit_status);
// Puts back the handling that `interrupt_install` remembered.
void interrupt_restore();

// From now on an interrupt closes and deletes `destination` (at the remembered path).
void interrupt_watch(const FileHandle& destination);
// From now on an interrupt deletes nothing.
void interrupt_unwatch();

// Holds the three signals back while it lives, so that creating and watching the
// destination, or closing, unwatching and deleting it, happen as one step for the handler.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

// The handler: ignores further interrupts, closes and deletes the watched destination and
// ends the process with the status given to `interrupt_install`. Only async-signal-safe
// calls.
void copy_interrupt(int signal_number);

}  // namespace fcore
