// The delete tool's file operations: deleting one matched file (by its path, or as the walk
// found it), and removing the directories a walk entered once they are empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fileops/walked_file.h"
#include "core/platform/dirsearch.h"
#include "core/select/walker.h"

namespace fcore {

// The action of `fdel`: deletes the file at `path` (a symbolic link itself, never its
// target); `second` is not used. Returns 0, or `err_delete_source` (-6) with the last error
// set: a read-only file (whatever the caller's privileges), a directory, a file that is gone.
// A plain file whose last name it removed adds its clusters to `freed_space`; a file that
// keeps other names (hard links), and a symbolic link, whose target stays, free nothing.
int erase_file(const std::string& path, const std::string& second);

// The failure of a delete that the walk's current entry already shows, for a preview: a
// directory is no file to delete ("Is a directory"), and a read-only file stays ("Permission
// denied"); a symbolic link has no read-only state of its own. `err_delete_source` with the
// last error set to that cause, or 0.
int foresee_erase(const SourceWalker& source, const SourceWalker* second, uint32_t flags);

// The space the deletions of a run freed, in clusters of `cluster_bytes` (the unit of the
// drive measured last; 0: nothing is counted). Safe to update from any thread.
struct FreedSpace {
  std::atomic<uint64_t> cluster_bytes{0};
  std::atomic<uint64_t> clusters{0};
};
extern FreedSpace freed_space;

// `erase_file` on a file as the walk found it: its read-only state and its names are the
// walk's, so nothing is asked of the system but the delete. May run on any thread.
int erase_walked(const WalkedFile& file);

// The directories a walk has entered, for removing each one that is empty when entered and
// the enclosing ones that become empty by that. What the walk read of each directory tells
// which removal cannot succeed, and so is not tried: the link counts how many subdirectories
// a directory holds (none is removed while it still holds one, nor any above a directory that
// stays), its names whether it holds anything at all when entered, and whether it holds
// names besides its subdirectories (entries the walk comes to only after the subdirectories,
// so that such a directory is not empty when its last subdirectory goes). One per argument.
class EnteredDirectories {
 public:
  // The walk that started in `top` (the directory the argument named, whose names showed
  // `top_names`) has entered `entered`, whose status showed `links` (0: unknown: nothing of
  // its status is known) and, with `read_only`, the owner write bit clear, and whose names
  // showed `names`. Removes it if it is empty, then each enclosing directory up to `top`
  // (included; never the current directory) that became empty; returns how many were
  // removed. A read-only directory stays, as a read-only file does.
  uint64_t entered(std::string_view top, std::string_view entered, uint64_t links,
                   bool read_only, NamesSeen names = {}, NamesSeen top_names = {});

 private:
  struct Open {
    std::string path;             // without a final separator
    uint64_t subdirectories = 0;  // that it still holds, when `counted`
    bool counted = false;
    bool read_only = false;
    bool status_read = false;  // `read_only` is what its status showed; else it is read anew
    bool holds_others = false;  // it held names that are no directories when entered
  };
  std::vector<Open> open_;  // from `top` down to the directory entered last
};

}  // namespace fcore
