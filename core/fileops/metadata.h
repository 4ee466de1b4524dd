// Directory chains: creating the missing directories along a path, and removing a directory
// together with the enclosing ones that become empty.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/platform/files.h"

namespace fcore {

// Results of `make_dir_chain`.
enum DirChainMade : int {
  chain_created = 0,         // the innermost directory was created
  chain_not_created = 1,     // it was not (it exists, or creating it failed for another reason)
  chain_parent_missing = -1  // a containing directory does not exist
};

// Results of `remove_dir_chain`.
enum DirChainRemoved : int {
  chain_removed = 0,      // the last directory tried was removed
  chain_kept = 2,         // it was not (not empty, not there, ...)
  chain_access_refused = -2
};

// Directory levels are separated by "/" here; a "\" belongs to a name.

// Creates the directories named by `path` up to its last separator: a file path
// gets its containing directories, a path ending with a separator every level. Existing
// directories are no error. Returns the outcome for the innermost directory, or
// `chain_parent_missing` at once when a level cannot be made because its parent is missing.
int make_dir_chain(std::string_view path);

// Removes the directory named by `path` up to its last separator, then each enclosing one
// in turn up to `top`, the directory the walk started in: `top` itself is tried, nothing
// above it (nor the drive part and the root). `path` lies inside `top` or is `top`; an empty
// `top` is the current directory, which is never removed. A directory that is not empty or
// not there is passed over, a refused access stops the work. Returns the outcome of the
// last attempt.
int remove_dir_chain(std::string_view path, std::string_view top);

}  // namespace fcore
