// An action on a file as the walk found it, in the form that may run on any thread.
#pragma once

#include <cstdint>

#include "core/platform/tree_paths.h"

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

}  // namespace fcore
