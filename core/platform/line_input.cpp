#include "core/platform/line_input.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "core/platform/system_path.h"

namespace fcore {

FileHandle open_lines(std::string_view path) {
  const std::string name = system_path(path);
  FileHandle file(::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!file) {
    note_system_error();
    return file;
  }
  struct stat st {};
  if (::fstat(file.native(), &st) != 0) {
    note_system_error();
    return FileHandle();
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    note_system_error();
    return FileHandle();
  }
  // A device such as /dev/zero never ends: its content is no list of names.
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    note_not_regular();
    return FileHandle();
  }
  return file;
}

}  // namespace fcore
