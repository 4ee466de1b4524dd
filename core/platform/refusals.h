// What a file system refused once, remembered for the rest of the run by its device number,
// so that a copy of many files into a file system without unnamed files, or without renames
// that refuse to replace, asks about each of them once and not again for every file (over a
// network every question is a round trip). Any thread may ask and tell.
#pragma once

#include <atomic>

#include "core/platform/tree_paths.h"

namespace fcore {

// What a file system may refuse.
enum class Refusal : unsigned {
  unnamed_file = 1,       // a file made without a name in a directory (O_TMPFILE)
  rename_no_replace = 2,  // a rename that fails rather than replace (RENAME_NOREPLACE)
};

// Set once any file system refused anything.
extern std::atomic<bool> any_refusal_noted;
// The memory itself, for `refused_before`.
bool refused_on(TreeDirectory& directory, Refusal what);

// Whether the file system that holds `directory` refused `what` before. Null (an operation
// outside the walked trees) is never known. Costs nothing while no file system refused
// anything; after that, the directory's device is read once per open directory.
inline bool refused_before(TreeDirectory* directory, Refusal what) {
  return directory != nullptr && any_refusal_noted.load(std::memory_order_acquire) &&
         refused_on(*directory, what);
}

// Remembers that the file system that holds `directory` refused `what`.
void note_refusal(TreeDirectory* directory, Refusal what);

// Forgets every refusal (for tests).
void forget_refusals();

}  // namespace fcore
