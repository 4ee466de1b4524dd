// What the platform's file modules share, and no one else includes: the recording of a
// failure as the last error, the place of a path for the system's *at calls, the system's
// status record in the suite's terms, and the few steps more than one of them takes (a rename
// that never replaces, the times for the system's calls, the directory part of a path). The
// small ones are inline here, since they sit on the path of every file a run touches.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "core/platform/files.h"
#include "core/platform/tree_paths.h"

namespace fcore::file_calls {

// Failures that have no error number of their own get codes above the system's range.
constexpr int code_not_regular = 0x10000;
constexpr int code_same_file = 0x10001;
constexpr int code_source_changed = 0x10002;

// Keeps `code` as the last error (see files.h) and returns -1.
int fail(int code);
// The same with the system's current error number.
int fail_with_errno();

// The place of `path` for the system's *at calls: the descriptor of its directory and its
// own name (a path outside the walked trees stays whole, beside the current directory).
// False, with the error noted, when a level of its directory is a link or missing.
inline bool place_of(std::string_view path, TreePlace& place) {
  place = tree_place(path);
  if (place.error != 0) {
    fail(place.error);
    return false;
  }
  return true;
}

// What the system's status record says, in the suite's terms.
inline SystemStatus from_stat(const struct stat& st) {
  SystemStatus status;
  uint32_t type = mode_other;
  if (S_ISREG(st.st_mode)) {
    type = mode_regular;
  } else if (S_ISDIR(st.st_mode)) {
    type = mode_directory;
  } else if (S_ISLNK(st.st_mode)) {
    type = mode_link;
  }
  status.mode = type | (static_cast<uint32_t>(st.st_mode) & mode_permissions);
  status.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  status.allocated = st.st_blocks > 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
  status.access_time = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
  status.modify_time = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  status.device = static_cast<uint64_t>(st.st_dev);
  status.inode = static_cast<uint64_t>(st.st_ino);
  status.links = static_cast<uint64_t>(st.st_nlink);
  return status;
}

inline bool owner_may_write(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// The error for a file that is not of the kind a copy works on.
inline int not_regular_code(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? EISDIR : code_not_regular;
}

// Renames `old_name` in the directory `old_at` to `new_name` in `new_at`, never replacing
// an entry; see `rename_no_replace`. `old_directory` and `new_directory` are the open
// directories behind `old_at` and `new_at` (null outside the walked trees): a file system
// that refused the flag that keeps a rename from replacing is not asked again (refusals.h).
int rename_at(int old_at, const char* old_name, int new_at, const char* new_name,
              TreeDirectory* old_directory, TreeDirectory* new_directory);
// Puts an entry under `target` in one step. `replace`: whatever is there is replaced (the
// caller checked it); otherwise an existing entry makes the call fail with "exists".
// Both names are relative to the directory `at`, which `directory` holds (or null).
int rename_into_place(int at, TreeDirectory* directory, const std::string& from,
                      const std::string& target, bool replace);

// Access and modification time in the form of the system's calls.
struct TimePair {
  struct timespec times[2];
};

inline TimePair system_times(FileTime access_time, FileTime modify_time) {
  TimePair pair{};
  pair.times[0].tv_sec = static_cast<time_t>(access_time.seconds);
  pair.times[0].tv_nsec = static_cast<long>(access_time.nanoseconds);
  pair.times[1].tv_sec = static_cast<time_t>(modify_time.seconds);
  pair.times[1].tv_nsec = static_cast<long>(modify_time.nanoseconds);
  return pair;
}

// The directory part of a path in system form ("." for a bare name).
inline std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace fcore::file_calls
