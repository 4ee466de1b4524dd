// Interrupt handling of a file copy: while a copy runs, SIGINT, SIGTERM and SIGHUP delete a
// partial copy that has a (hidden, temporary) name, so that an interrupted copy never leaves a
// truncated file behind, and then end the process by that same signal (status 130 for Ctrl-C
// in a shell, whose loop then stops). Outside a copy the process keeps its own handling.
//
// The handler is installed once per process, at the first copy, and stays: a copy only marks
// its start and end, which costs no system call. A signal that arrives outside a copy is handed
// on to the handling the process had before (its default action, or a handler of its own) by
// putting that handling back and raising the signal again; the next copy installs the handler
// anew. A signal the process ignores is left ignored.
#pragma once

#include <signal.h>

#include <string_view>

#include "core/platform/files.h"

namespace fcore {

// Remembers the path (in the system's form) of a named destination that an interrupt is to delete (a copy under a
// hidden temporary name); no handle is watched yet. False, with the last error set, when the
// path is longer than any path the system accepts; nothing is watched then. A copy into a
// file without a name needs no path: the file goes when the process ends.
bool interrupt_set_destination(std::string_view path);

// Starts the copy: from now on an interrupt runs `copy_interrupt`, which ends the process by
// the signal (with `exit_status` only where the signal's default action would not end it,
// which none of the handled signals does). Installs the handler where it is not in place. 0, or -1 with the last error
// set (the copy has not started then).
int interrupt_enter_copy(int exit_status);
// Ends the copy: from now on an interrupt meets the handling the process had before.
void interrupt_leave_copy();

// Installs the handler without starting a copy, so that an interrupt during a hold is noted
// (outside a hold and a copy it still meets the process's previous handling). 0, or -1 with
// the last error set.
int interrupt_prepare();

// Whether an interrupt came during the current hold and waits for the hold's end.
bool interrupt_noted();

// From now on an interrupt closes and deletes `destination` (at the remembered path; without
// a path that could be remembered, nothing is watched).
void interrupt_watch(const FileHandle& destination);
// From now on an interrupt deletes nothing.
void interrupt_unwatch();

// Holds interrupts back while it lives, so that creating and watching the destination, or
// closing, unwatching and deleting it, happen as one step for the handler. An interrupt that
// arrives meanwhile is only noted; it takes effect when the hold ends.
class InterruptHold {
 public:
  // What the end of the hold does while an `InterruptLineHold` lives.
  enum class End {
    at_once,       // acts on an interrupt that came meanwhile
    with_the_line  // the hold goes on until the line hold ends (naming a copy: the copy at
                   // its name and its ", ok" then go together)
  };
  explicit InterruptHold(End end = End::at_once);
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

 private:
  bool outer_;  // false inside another hold, which acts on the interrupt when it ends
  End end_;
};

// Lives while a file's action runs and its line is ended: a hold that ends `with_the_line`
// meanwhile goes on until this ends, and an interrupt that came during it takes effect then.
class InterruptLineHold {
 public:
  InterruptLineHold();
  ~InterruptLineHold();
  InterruptLineHold(const InterruptLineHold&) = delete;
  InterruptLineHold& operator=(const InterruptLineHold&) = delete;
};

// Keeps the handled signals away from the calling thread while it lives; a thread started
// meanwhile keeps them away for good. A second copier thread is started so: every interrupt
// then reaches the main thread, whose holds and copies the handler knows about.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// The handler. During a copy: ignores further interrupts, closes and deletes the watched
// destination and ends the process by the same signal, its default action restored. Outside a
// copy: hands the signal on to the process's previous handling. Only async-signal-safe calls.
void copy_interrupt(int signal_number);

// Ends the process by `signal_number` under its default action, so that whoever started it
// sees that the user stopped it (a shell's loop stops as well); `fallback_status` ends it where
// that action would not. Only async-signal-safe calls: a signal handler may use it.
[[noreturn]] void end_by_default_action(int signal_number, int fallback_status);

}  // namespace fcore
