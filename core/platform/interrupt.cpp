#include "core/platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>


namespace fcore {
namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int signal_count = sizeof handled_signals / sizeof handled_signals[0];

// What the handler knows of each signal's handling.
enum HandlerState : sig_atomic_t {
  handler_absent = 0,  // not installed (yet, or again after handing a signal on)
  handler_in_place,
  handler_not_wanted   // the process ignores the signal; it stays ignored
};

// The handler's context. The path lives in a fixed array, so that the handler reads it
// without touching the heap; it is written only while no descriptor is watched, and the
// handler reads it only when one is.
char destination_path[4096];
bool destination_known = false;
volatile sig_atomic_t watched_descriptor = -1;
volatile sig_atomic_t interrupt_exit_status = 255;
volatile sig_atomic_t copy_running = 0;
volatile sig_atomic_t hold_active = 0;
volatile sig_atomic_t deferred_signal = 0;  // an interrupt that came during a hold
volatile sig_atomic_t line_hold_active = 0;  // an `InterruptLineHold` lives
volatile sig_atomic_t hold_kept_for_line = 0;  // a hold goes on until the line hold ends

// Whether standard error, where a copy's line stands, is a terminal: asked once, when the
// handler is first installed, so that a copy's start costs no system call.
volatile sig_atomic_t error_is_terminal = -1;

// The handling each signal had before `copy_interrupt` took it over.
struct sigaction previous_actions[signal_count];
volatile sig_atomic_t handler_state[signal_count] = {};

// Keeps the compiler from moving the context's plain stores across the handler's view.
void handler_fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

int signal_index(int signal_number) {
  for (int i = 0; i < signal_count; ++i) {
    if (handled_signals[i] == signal_number) {
      return i;
    }
  }
  return -1;
}

// Puts the previous handling of the signal back and raises the signal again: it is blocked
// while the handler runs, so it arrives under that handling as soon as the handler returns.
void hand_on(int signal_number) {
  const int i = signal_index(signal_number);
  if (i < 0) {
    return;
  }
  sigaction(signal_number, &previous_actions[i], nullptr);
  handler_state[i] = handler_absent;
  raise(signal_number);
}

int install_handlers() {
  if (error_is_terminal < 0) error_is_terminal = isatty(STDERR_FILENO) != 0 ? 1 : 0;
  struct sigaction action {};
  action.sa_handler = copy_interrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal_number : handled_signals) {
    sigaddset(&action.sa_mask, signal_number);
  }
  for (int i = 0; i < signal_count; ++i) {
    if (handler_state[i] != handler_absent) {
      continue;
    }
    if (sigaction(handled_signals[i], &action, &previous_actions[i]) != 0) {
      note_system_error();
      return -1;
    }
    if (previous_actions[i].sa_handler == SIG_IGN) {
      // Under nohup, or in the background: what the process ignores stays ignored.
      sigaction(handled_signals[i], &previous_actions[i], nullptr);
      handler_state[i] = handler_not_wanted;
      continue;
    }
    handler_state[i] = handler_in_place;
  }
  return 0;
}

}  // namespace

bool interrupt_set_destination(std::string_view path) {
  watched_descriptor = -1;
  handler_fence();
  destination_known = path.size() < sizeof destination_path &&
                      path.find('\0') == std::string_view::npos;
  if (!destination_known) {
    errno = ENAMETOOLONG;
    note_system_error();
    destination_path[0] = '\0';
    return false;
  }
  std::memcpy(destination_path, path.data(), path.size());
  destination_path[path.size()] = '\0';
  return true;
}

int interrupt_enter_copy(int exit_status) {
  interrupt_exit_status = exit_status;
  if (install_handlers() != 0) {
    return -1;
  }
  handler_fence();
  copy_running = 1;
  return 0;
}

int interrupt_prepare() { return install_handlers(); }

bool interrupt_noted() { return deferred_signal != 0; }

void interrupt_leave_copy() {
  handler_fence();
  watched_descriptor = -1;
  copy_running = 0;
}

void interrupt_watch(const FileHandle& destination) {
  if (!destination_known) {
    return;
  }
  handler_fence();
  watched_descriptor = destination.native();
}

void interrupt_unwatch() {
  watched_descriptor = -1;
  handler_fence();
}

namespace {

// Ends the hold and acts on an interrupt that came during it.
void end_hold() {
  hold_active = 0;
  const int waiting = deferred_signal;
  if (waiting != 0) {
    deferred_signal = 0;
    raise(waiting);
  }
}

}  // namespace

InterruptHold::InterruptHold(End end) : outer_(hold_active == 0), end_(end) {
  hold_active = 1;
  handler_fence();
}

InterruptHold::~InterruptHold() {
  handler_fence();
  if (!outer_) {
    return;
  }
  if (end_ == End::with_the_line && line_hold_active != 0) {
    hold_kept_for_line = 1;
    return;
  }
  end_hold();
}

InterruptLineHold::InterruptLineHold() {
  line_hold_active = 1;
  handler_fence();
}

InterruptLineHold::~InterruptLineHold() {
  handler_fence();
  line_hold_active = 0;
  if (hold_kept_for_line != 0) {
    hold_kept_for_line = 0;
    // The line is out before the interrupt ends the process.
    if (deferred_signal != 0) std::fflush(nullptr);
    end_hold();
  }
}

InterruptsBlocked::InterruptsBlocked() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : handled_signals) {
    sigaddset(&blocked, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

InterruptsBlocked::~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void copy_interrupt(int signal_number) {
  if (hold_active != 0) {
    deferred_signal = signal_number;
    return;
  }
  if (copy_running == 0) {
    const int saved_errno = errno;
    hand_on(signal_number);
    errno = saved_errno;
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int handled : handled_signals) {
    sigaction(handled, &ignore, nullptr);
  }
  const int descriptor = watched_descriptor;
  if (descriptor >= 0) {
    close(descriptor);
    unlink(destination_path);
  }
  // The copy's line stays open on the terminal: the shell's prompt starts on a fresh line.
  if (error_is_terminal == 1) {
    const ssize_t written = write(STDERR_FILENO, "\n", 1);
    (void)written;
  }
  // The process ends by the signal itself: a shell's loop stops, as it does for any program
  // the user stopped.
  end_by_default_action(signal_number, interrupt_exit_status);
}

void end_by_default_action(int signal_number, int fallback_status) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Raised while a handler holds it back, the signal waits for the unblocking.
  raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Not reached for a signal whose default action ends the process.
  _exit(fallback_status);
}

}  // namespace fcore
