// Where a walk removes the directories it enters once they are empty (fdel with the attribute
// selection D): each directory the walk enters is tried as it is entered, with what the walk
// read of it, and the enclosing ones that become empty by that go with it.
#include "core/fileops/erase.h"
#include "core/frame/driver.h"

namespace fcore {

void remove_empty_entered(ArgumentWalk& walk, RunStats& stats) {
  walk.entered_directory = [&stats, directories = EnteredDirectories()](
                               SourceWalker& entered, SourceWalker* following) mutable {
    const EnteredDirectory found = entered_directory(entered);
    const uint64_t removed = directories.entered(found.top, found.path, found.links,
                                                 found.read_only, found.names, found.top_names);
    stats.clusters += removed;
    freed_space.clusters += removed;
    // A directory removed on entering held nothing, and neither did the enclosing ones
    // removed with it: the walk leaves them at once rather than try to read them. It stays
    // in the directory the argument named, which ends the walk as usual. A second walk
    // follows the source level by level and leaves with it.
    if (following == nullptr) leave_entered(entered, removed);
  };
  // The files before an entered directory lie in directories the walk has left, which it
  // neither removes nor climbs past: a directory that held one of them was not empty when
  // entered, and stays, and so does each directory that holds it. The workers need not
  // finish them before a removal.
  walk.entered_after_files = false;
}

}  // namespace fcore
