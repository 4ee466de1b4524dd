// Moving one file: a rename within one file system, a copy followed by deleting the source
// across file systems. Missing destination directories are created, and an existing
// destination is replaced without asking (the questions come before the action).
#pragma once

#include <string>

namespace fcore {

// Moves `source` to `destination`; 0, or an action error code: -8 an existing destination
// cannot be deleted, -7 the rename failed for good, -6 the source cannot be deleted after
// its copy, or a code of the copy engine. A file moved onto itself (the same file under
// either name) gives 0 and changes nothing.
int relocate_file(const std::string& source, const std::string& destination);

}  // namespace fcore
