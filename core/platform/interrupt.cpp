#include "core/platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/platform/system_path.h"

namespace fcore {
namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int signal_count = sizeof handled_signals / sizeof handled_signals[0];

// The handler's context. The path lives in a fixed array, so that the handler reads it
// without touching the heap; it is written only while no handler is installed.
char destination_path[4096];
bool destination_known = false;
volatile sig_atomic_t watched_descriptor = -1;
volatile sig_atomic_t interrupt_exit_status = 255;

struct sigaction previous_actions[signal_count];
bool installed[signal_count] = {};

sigset_t held_mask;

void fill_handled(sigset_t* set) {
  sigemptyset(set);
  for (int signal_number : handled_signals) {
    sigaddset(set, signal_number);
  }
}

}  // namespace

bool interrupt_set_destination(std::string_view path) {
  watched_descriptor = -1;
  const std::string name = system_path(path);
  destination_known = name.size() < sizeof destination_path;
  if (!destination_known) {
    errno = ENAMETOOLONG;
    note_system_error();
    destination_path[0] = '\0';
    return false;
  }
  std::memcpy(destination_path, name.c_str(), name.size() + 1);
  return true;
}

int interrupt_install(int exit_status) {
  if (!destination_known) {
    errno = ENAMETOOLONG;
    note_system_error();
    return -1;
  }
  interrupt_exit_status = exit_status;
  struct sigaction action {};
  action.sa_handler = copy_interrupt;
  fill_handled(&action.sa_mask);
  for (int i = 0; i < signal_count; ++i) {
    installed[i] = false;
    if (sigaction(handled_signals[i], nullptr, &previous_actions[i]) != 0) {
      note_system_error();
      interrupt_restore();
      return -1;
    }
    if (previous_actions[i].sa_handler == SIG_IGN) {
      continue;
    }
    if (sigaction(handled_signals[i], &action, nullptr) != 0) {
      note_system_error();
      interrupt_restore();
      return -1;
    }
    installed[i] = true;
  }
  return 0;
}

void interrupt_restore() {
  for (int i = 0; i < signal_count; ++i) {
    if (installed[i]) {
      sigaction(handled_signals[i], &previous_actions[i], nullptr);
      installed[i] = false;
    }
  }
}

void interrupt_watch(const FileHandle& destination) { watched_descriptor = destination.native(); }

void interrupt_unwatch() { watched_descriptor = -1; }

InterruptHold::InterruptHold() {
  sigset_t hold;
  fill_handled(&hold);
  sigprocmask(SIG_BLOCK, &hold, &held_mask);
}

InterruptHold::~InterruptHold() { sigprocmask(SIG_SETMASK, &held_mask, nullptr); }

void copy_interrupt(int /*signal_number*/) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal_number : handled_signals) {
    sigaction(signal_number, &ignore, nullptr);
  }
  const int descriptor = watched_descriptor;
  if (descriptor >= 0) {
    close(descriptor);
    unlink(destination_path);
  }
  _exit(interrupt_exit_status);
}

}  // namespace fcore
