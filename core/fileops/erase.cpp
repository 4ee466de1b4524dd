#include "core/fileops/erase.h"

#include <cerrno>

#include "core/fcore.h"
#include "core/platform/files.h"

namespace fcore {

FreedSpace freed_space;

namespace {

// Adds the clusters of a file of `size` bytes whose last name was removed.
void count_freed(uint64_t size) {
  const uint64_t unit = freed_space.cluster_bytes.load(std::memory_order_relaxed);
  if (size != 0 && unit != 0) {
    freed_space.clusters.fetch_add((size - 1) / unit + 1, std::memory_order_relaxed);
  }
}

}  // namespace

int erase_file(const std::string& path, const std::string& /*second*/) {
  SystemStatus removed;
  if (remove_file(path, &removed) != 0) return err_delete_source;
  // Only the last name of a file gives its clusters back.
  if ((removed.mode & mode_type_mask) == mode_regular && removed.links == 1) {
    count_freed(removed.size);
  }
  return 0;
}

int erase_walked(const WalkedFile& file) {
  if (remove_walked_file(file.place, file.read_only) != 0) return err_delete_source;
  if (file.last_name) count_freed(file.size);
  return 0;
}

namespace {

// `path` without its final separators. A name read from a directory may hold a backslash:
// only "/" ends a level.
std::string_view without_final_separators(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Whether `path` lies below `directory` (both without final separators; "" is the current
// directory).
bool lies_below(std::string_view path, std::string_view directory) {
  if (directory.empty()) return !path.empty() && path.front() != '/';
  if (directory == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > directory.size() && path.substr(0, directory.size()) == directory &&
         path[directory.size()] == '/';
}

// A directory's subdirectories from its link count: its own two links and one per
// subdirectory. Below 2 the file system does not count them so (the count is unknown).
bool counts_subdirectories(uint64_t links) { return links >= 2; }

}  // namespace

uint64_t EnteredDirectories::entered(std::string_view top, std::string_view entered,
                                     uint64_t links, bool read_only, NamesSeen names,
                                     NamesSeen top_names) {
  top = without_final_separators(top);
  entered = without_final_separators(entered);
  if (open_.empty() || open_.front().path != top) {
    open_.clear();
    // The named directory: its subdirectories as the system counts them now.
    SystemStatus status;
    const LastError kept = last_error();
    const bool known = !top.empty() && entry_status(top, &status) == 0;
    const uint64_t top_links = known ? status.links : 0;
    restore_last_error(kept);
    open_.push_back(Open{std::string(top), top_links - (counts_subdirectories(top_links) ? 2 : 0),
                         counts_subdirectories(top_links),
                         known && (status.mode & mode_owner_write) == 0, known,
                         top_names.non_directory});
  }
  // The directories the walk has left since.
  while (open_.size() > 1 && !lies_below(entered, open_.back().path)) open_.pop_back();
  open_.push_back(Open{std::string(entered), links - (counts_subdirectories(links) ? 2 : 0),
                       counts_subdirectories(links), read_only, links != 0,
                       names.non_directory});
  // A directory that held a name when the walk read it a moment ago is not empty.
  if (names.any) return 0;

  uint64_t removed = 0;
  const LastError kept = last_error();
  for (size_t level = open_.size() - 1;; --level) {
    const Open& directory = open_[level];
    // The current directory is never removed; one that holds subdirectories stays, and so
    // does one that holds other names: the walk comes to those after its subdirectories.
    if (directory.path.empty() || (directory.counted && directory.subdirectories > 0) ||
        directory.holds_others) {
      break;
    }
    // The walk read the directory's status a moment ago; one it did not is read anew.
    const int removal = directory.status_read
                            ? remove_walked_directory(directory.path, directory.read_only)
                            : remove_directory(directory.path);
    if (removal != 0) break;
    ++removed;
    if (level == 0) {
      open_.clear();
      break;
    }
    Open& enclosing = open_[level - 1];
    if (enclosing.counted && enclosing.subdirectories > 0) --enclosing.subdirectories;
    open_.pop_back();
  }
  restore_last_error(kept);
  return removed;
}

int foresee_erase(const SourceWalker& source, const SourceWalker* /*second*/,
                  uint32_t /*flags*/) {
  if (!source.top) return 0;
  const DirSearch& found = source.top->search;
  int cause = 0;
  if (entry_is_directory(found)) {
    cause = EISDIR;
  } else if (!found.via_link && (found.entry.attributes & attr_read_only) != 0) {
    cause = EACCES;
  }
  if (cause == 0) return 0;
  restore_last_error(LastError{cause});
  return err_delete_source;
}

}  // namespace fcore
