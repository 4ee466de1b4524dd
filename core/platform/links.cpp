// Symbolic links and durability: reading a link's target, making a link (replacing an entry
// in one step through a hidden name), and writing what a file system keeps in memory to disk.
#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "core/platform/file_calls.h"
#include "core/platform/hidden_names.h"
#include "core/platform/system_path.h"

namespace fcore {

using namespace file_calls;

int read_link(std::string_view path, std::string& target) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  std::string text(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(place.at(), place.name.c_str(), text.data(), text.size());
  if (length < 0) {
    return fail_with_errno();
  }
  if (static_cast<size_t>(length) >= text.size()) {
    return fail(ENAMETOOLONG);
  }
  text.resize(static_cast<size_t>(length));
  target = std::move(text);
  return 0;
}

int make_link(std::string_view path, const std::string& target, FileTime access_time,
              FileTime modify_time, bool replace) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  const int at = place.at();
  const std::string& name = place.name;
  const TimePair pair = system_times(access_time, modify_time);
  if (!replace) {
    if (::symlinkat(target.c_str(), at, name.c_str()) != 0) {
      return fail_with_errno();
    }
    ::utimensat(at, name.c_str(), pair.times, AT_SYMLINK_NOFOLLOW);
    return 0;
  }
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return fail(EISDIR);
    }
    if (!S_ISLNK(st.st_mode) && !owner_may_write(st)) {
      return fail(EACCES);
    }
  }
  // Made under a hidden name first, so that the old entry is replaced in one rename.
  for (int attempt = 0;; ++attempt) {
    const std::string hidden = hidden_name_beside(name);
    if (::symlinkat(target.c_str(), at, hidden.c_str()) != 0) {
      if (errno == EEXIST && attempt < 100) {
        continue;
      }
      return fail_with_errno();
    }
    ::utimensat(at, hidden.c_str(), pair.times, AT_SYMLINK_NOFOLLOW);
    if (rename_into_place(at, place.directory.get(), hidden, name, true) != 0) {
      const LastError cause = last_error();
      ::unlinkat(at, hidden.c_str(), 0);
      restore_last_error(cause);
      return -1;
    }
    remove_leftover_parts(at, name, place.directory.get());
    return 0;
  }
}

int flush_file_system(std::string_view path) {
  std::string directory = directory_of(system_path(path));
  // The nearest directory that still exists stands for the file system.
  for (;;) {
    FileHandle handle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle) {
      if (::syncfs(handle.native()) != 0) {
        return fail_with_errno();
      }
      return 0;
    }
    if ((errno != ENOENT && errno != ENOTDIR) || directory == "/" || directory == ".") {
      return fail_with_errno();
    }
    directory = directory_of(directory);
  }
}

}  // namespace fcore
