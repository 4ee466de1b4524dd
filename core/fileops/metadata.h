// File metadata and directories: a file's status as the copy engine needs it, giving a copy
// the times and permission bits of its source, creating the missing directories along a path,
// and removing a directory together with the enclosing ones that become empty.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/platform/files.h"

namespace fcore {

// The status of one file. `mode` holds the type and permission bits of `ModeBits`
// (regular 0x8000, directory 0x4000, owner write 0x0080, owner read 0x0100, ...); read-only
// means the owner write bit is clear.
struct FileStatus {
  uint32_t mode = 0;
  uint64_t size = 0;
  FileTime access_time;
  FileTime modify_time;
};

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

// Fills `status` from the file at `path` (through symbolic links); 0, or -1 with the last
// error set.
int file_status(FileStatus& status, std::string_view path);
// The part of what the system reported that a copy carries over.
FileStatus to_file_status(const SystemStatus& system);

// Gives the file at `path` the recorded times (to the nanosecond), then the recorded
// permission bits; the times come first, since a read-only file may refuse them. Returns the
// result of the last step (0 or -1).
int apply_file_status(const FileStatus& status, std::string_view path);
// The same for a file open for writing, whatever its permission bits become.
int apply_file_status(const FileStatus& status, const FileHandle& file);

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
