// The delete tool's file operations: deleting one matched file, and telling how many of the
// directories a walk entered a directory removal took away.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fcore {

// The action of `fdel`: deletes the file at `path` (a symbolic link itself, never its
// target); `second` is not used. Returns 0, or `err_delete_source` (-6) with the last error
// set: a read-only file (whatever the caller's privileges), a directory, a file that is gone.
int erase_file(const std::string& path, const std::string& second);

// The number of directories, from the innermost level of `directory` outwards, that no longer
// exist. `directory` is a directory path that a walk entered (with or without a final
// separator); only the levels after the first `base_length` bytes (the walk's own directory)
// are looked at, and a level that still exists ends the count.
uint64_t removed_levels(std::string_view directory, size_t base_length);

}  // namespace fcore
