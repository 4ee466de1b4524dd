// Status, times and permission bits: reading a file's status (through links or of the entry
// itself, or of an open file) and setting its times to the nanosecond and its rwx bits.
#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/platform/file_calls.h"

namespace fcore {

using namespace file_calls;

// Asks the descriptor, not a name, so the answer stays with the open file even after a rename or
// unlink. `*status` is written only on success.
int handle_status(const FileHandle& file, SystemStatus* status) {
  struct stat st {};
  if (::fstat(file.native(), &st) != 0) {
    return fail_with_errno();
  }
  *status = from_stat(st);
  return 0;
}

int path_status(std::string_view path, SystemStatus* status) {
  struct stat st {};
  TreePlace place;
  // `place_of` has already noted the error, so -1 goes back as it is.
  if (!place_of(path, place)) return -1;
  // Flag 0 follows a final symbolic link; a dangling one fails with ENOENT.
  if (::fstatat(place.at(), place.name.c_str(), &st, 0) != 0) {
    return fail_with_errno();
  }
  *status = from_stat(st);
  return 0;
}

int entry_status(std::string_view path, SystemStatus* status) {
  struct stat st {};
  TreePlace place;
  if (!place_of(path, place)) return -1;
  // Describes a link itself, so a dangling one still succeeds here.
  if (::fstatat(place.at(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail_with_errno();
  }
  *status = from_stat(st);
  return 0;
}

int set_file_times(std::string_view path, FileTime access_time, FileTime modify_time) {
  const TimePair pair = system_times(access_time, modify_time);
  TreePlace place;
  if (!place_of(path, place)) return -1;
  // With flag 0 a link's target gets the times, and the link keeps its own.
  if (::utimensat(place.at(), place.name.c_str(), pair.times, 0) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int set_permissions(std::string_view path, uint32_t mode) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  // The mask strips the type bits, so a whole `SystemStatus::mode` may be passed in. Links are
  // followed.
  if (::fchmodat(place.at(), place.name.c_str(), static_cast<mode_t>(mode & mode_permissions),
                 0) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int set_handle_times(const FileHandle& file, FileTime access_time, FileTime modify_time) {
  const TimePair pair = system_times(access_time, modify_time);
  // Both times are set in one call, access time first in the pair.
  if (::futimens(file.native(), pair.times) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int set_handle_permissions(const FileHandle& file, uint32_t mode) {
  // Unlike the mode given at creation, this one is not reduced by the process's umask.
  if (::fchmod(file.native(), static_cast<mode_t>(mode & mode_permissions)) != 0) {
    return fail_with_errno();
  }
  return 0;
}

}  // namespace fcore
