#include "core/fileops/erase.h"

#include "core/fcore.h"
#include "core/platform/files.h"

namespace fcore {

int erase_file(const std::string& path, const std::string& /*second*/) {
  return remove_file(path) == 0 ? 0 : err_delete_source;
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
