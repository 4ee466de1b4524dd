// The hidden names a copy takes beside its destination while it is not complete
// (".NAME.PID-N.part"), and the removal of those that a process of the suite left behind:
// one stopped for good (SIGKILL, a power loss) between writing a replacement under such a
// name and the rename that gives it the destination name, or, on a file system without
// unnamed files, in the middle of a copy.
#pragma once

#include <string>

namespace fcore {

// A hidden name beside `path` (a path relative to a directory descriptor, or to the current
// directory) that is not likely to be taken: the start of the name (a temporary name must
// stay within the name limit), this process and a running number.
std::string hidden_name_beside(const std::string& path);

// Removes the hidden names beside `path` in the directory `at` (`path` relative to it) that
// a process now gone left: files and symbolic links named ".NAME.PID-N.part", NAME being the
// start of the name of `path`, whose process PID no longer runs (this process's own are
// never touched). The names of a directory are read once per run, when the first copy there
// asks; a leftover that cannot be removed stays.
void remove_leftover_parts(int at, const std::string& path);

}  // namespace fcore
