#include "core/fileops/erase.h"

#include "core/fcore.h"
#include "core/platform/files.h"

namespace fcore {

int erase_file(const std::string& path, const std::string& /*second*/) {
  return remove_file(path) == 0 ? 0 : err_delete_source;
}

uint64_t removed_levels(std::string_view directory, size_t base_length) {
  // A name read from a directory may hold a backslash; only "/" ends a level the walk added.
  while (directory.size() > base_length && directory.back() == '/') directory.remove_suffix(1);
  uint64_t removed = 0;
  const LastError kept = last_error();
  while (directory.size() > base_length) {
    SystemStatus status;
    if (entry_status(directory, &status) == 0 || last_error_kind() != ErrorKind::missing) break;
    ++removed;
    const size_t separator = directory.rfind('/');
    if (separator == std::string_view::npos || separator < base_length) break;
    directory = directory.substr(0, separator);
  }
  restore_last_error(kept);
  return removed;
}

}  // namespace fcore
