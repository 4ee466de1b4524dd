// The hidden names a copy takes beside its destination while it is not complete, and the
// removal of those that a copy stopped for good (SIGKILL, a power loss) left behind.
//
// A hidden name carries the suite's mark: ".NAME.fsuite-TOKEN.part", NAME the start of the
// destination's name and TOKEN sixteen hexadecimal digits drawn at random, so that no name a
// user or another program writes is taken for one by chance. A copy holds a lock on the file
// under such a name for as long as the name is its own. A leftover is removed only when it
// carries the mark, is a regular file with one name, owned by the user running the tool and
// writable by its owner, and no running copy holds its lock; any other file stays, however it
// is named.
#pragma once

#include <string>

#include "core/platform/tree_paths.h"

namespace fcore {

// A hidden name beside `path` (a path relative to a directory descriptor, or to the current
// directory), with the suite's mark and a fresh token; the start of the name is cut where a
// temporary name would pass the name limit.
std::string hidden_name_beside(const std::string& path);

// Whether `name` (a bare name) is a hidden name with the suite's mark beside a name that
// starts with `start` (cut as `hidden_name_beside` cuts it).
bool is_marked_hidden_name(const std::string& name, const std::string& start);

// Takes the lock that keeps the file open as `descriptor` from being taken for a leftover,
// waiting while another process looks at it. 0, or -1 with the system's error number set.
int lock_hidden_file(int descriptor);

// Makes a new file under a fresh hidden name beside `path` in the directory `at`, open for
// writing and locked, with the permission bits `mode` (and the owner's write bit, which the
// file keeps while it is written). Returns the descriptor and sets `hidden` to the name, or
// returns -1 with the system's error number set.
int create_hidden_file(int at, const std::string& path, unsigned mode, std::string& hidden);

// Removes the leftovers beside `path` in the directory `at` (`path` relative to it), as
// described above. The names of a directory are read once per run, when the first copy there
// asks; a leftover that cannot be removed, or is still held, stays. Leaves the system's error
// number as it was. `directory` is the open directory behind `at` (or null): a bare `path`
// then finds the names read before without asking the system which directory it is.
void remove_leftover_parts(int at, const std::string& path, TreeDirectory* directory = nullptr);

}  // namespace fcore
