#include "core/platform/source_opener.h"

#include <fcntl.h>

#include "core/platform/system_path.h"

namespace fcore {
namespace {

// Files from this length on are read ahead far, as `open_source` does.
constexpr uint64_t long_file = uint64_t{1} << 20;

}  // namespace

FileHandle SourceOpener::open(std::string_view path, SystemStatus* status) {
  const std::string name = system_path(path);
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0) return open_source(path, status);
  const std::string_view directory(name.data(), slash);
  if (!directory_handle_ || directory != directory_) {
    directory_handle_ =
        FileHandle(::open(std::string(directory).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    directory_.assign(directory);
  }
  SystemStatus found;
  if (directory_handle_) {
    FileHandle file(::openat(directory_handle_.native(), name.c_str() + slash + 1,
                             O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (file && handle_status(file, &found) == 0 &&
        (found.mode & mode_type_mask) == mode_regular) {
      if (found.size >= long_file) ::posix_fadvise(file.native(), 0, 0, POSIX_FADV_SEQUENTIAL);
      if (status != nullptr) *status = found;
      return file;
    }
  }
  // Whatever failed is tried the plain way, which sets the last error for it.
  return open_source(path, status);
}

}  // namespace fcore
