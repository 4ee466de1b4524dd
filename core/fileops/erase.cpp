#include "core/fileops/erase.h"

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

}  // namespace

uint64_t removed_levels(std::string_view directory, std::string_view top) {
  directory = without_final_separators(directory);
  top = without_final_separators(top);
  uint64_t removed = 0;
  const LastError kept = last_error();
  while (!directory.empty() && directory.size() >= top.size()) {
    SystemStatus status;
    if (entry_status(directory, &status) == 0 || last_error_kind() != ErrorKind::missing) break;
    ++removed;
    const size_t separator = directory.rfind('/');
    if (separator == std::string_view::npos) break;
    directory = without_final_separators(directory.substr(0, separator));
  }
  restore_last_error(kept);
  return removed;
}

}  // namespace fcore
