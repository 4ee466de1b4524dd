#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/platform/direct_calls.h"
#include "core/platform/hidden_names.h"
#include "core/platform/process.h"
#include "core/platform/system_path.h"
#include "core/platform/tree_paths.h"

namespace fcore {
namespace {

// Failures that have no error number of their own get codes above the system's range.
constexpr int code_not_regular = 0x10000;
constexpr int code_same_file = 0x10001;
constexpr int code_source_changed = 0x10002;

// Files from this length on get the advice to read ahead far: a shorter one is read in a
// call or two, and the advice would only cost a call of its own.
constexpr off_t long_file = off_t{1} << 20;

// Each thread keeps its own: a second copier's failures never show in the main thread's
// report, which tells of its own calls only.
thread_local int last_error_code = 0;

// Keeps the error, and mirrors it in the system's error number for code that reads that
// (failures of the suite's own have no number of their own: "invalid argument" there).
void set_error(int code) {
  last_error_code = code;
  errno = code >= code_not_regular ? EINVAL : code;
}

int fail(int code) {
  set_error(code);
  return -1;
}

int fail_with_errno() { return fail(errno); }

// The place of `path` for the system's *at calls: the descriptor of its directory and its
// own name (a path outside the walked trees stays whole, beside the current directory).
// False, with the error noted, when a level of its directory is a link or missing.
bool place_of(std::string_view path, TreePlace& place) {
  place = tree_place(path);
  if (place.error != 0) {
    fail(place.error);
    return false;
  }
  return true;
}

SystemStatus from_stat(const struct stat& st) {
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

bool owner_may_write(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// The error for a file that is not of the kind a copy works on.
int not_regular_code(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? EISDIR : code_not_regular;
}

// Reads the status of an open file into `st`; false (with the last error set) when it cannot
// be read or the file is not a regular one.
bool regular_file_status(const FileHandle& file, struct stat& st) {
  if (::fstat(file.native(), &st) != 0) {
    fail_with_errno();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    fail(not_regular_code(st));
    return false;
  }
  return true;
}

}  // namespace

FileHandle::~FileHandle() {
  if (descriptor_ >= 0) {
    direct_close(descriptor_);
  }
}

FileHandle::FileHandle(FileHandle&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      direct_close(descriptor_);
    }
    descriptor_ = other.descriptor_;
    other.descriptor_ = -1;
  }
  return *this;
}

int FileHandle::close() {
  if (descriptor_ < 0) {
    return 0;
  }
  const int descriptor = descriptor_;
  descriptor_ = -1;
  // Linux releases the descriptor even when close reports EINTR; only real errors count.
  if (direct_close(descriptor) != 0 && errno != EINTR) {
    return fail_with_errno();
  }
  return 0;
}

LastError last_error() { return LastError{last_error_code}; }

void restore_last_error(LastError error) { set_error(error.code); }

void clear_last_error() { set_error(0); }

void note_system_error() { last_error_code = errno; }

void note_source_changed() { set_error(code_source_changed); }

void note_same_file() { set_error(code_same_file); }

void note_not_regular() { set_error(code_not_regular); }

void note_name_taken() { set_error(EEXIST); }

ErrorKind last_error_kind() { return error_kind(last_error()); }

ErrorKind error_kind(LastError error) {
  switch (error.code) {
    case 0:
      return ErrorKind::none;
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::missing;
    case EXDEV:
      return ErrorKind::cross_device;
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorKind::access;
    case EEXIST:
      return ErrorKind::exists;
    case ENOSPC:
    case EDQUOT:
      return ErrorKind::no_space;
    default:
      return ErrorKind::other;
  }
}

const char* last_error_text() {
  switch (last_error_code) {
    case code_not_regular:
      return "Not a regular file";
    case code_same_file:
      return "Source and destination are the same file";
    case code_source_changed:
      return "File changed while it was read";
    default:
      return std::strerror(last_error_code);
  }
}

FileHandle open_source(std::string_view path, SystemStatus* status) {
  TreePlace place;
  if (!place_of(path, place)) return FileHandle();
  return open_source(place, status);
}

FileHandle open_source(const TreePlace& place, SystemStatus* status) {
  if (place.error != 0) {
    fail(place.error);
    return FileHandle();
  }
  // O_NONBLOCK keeps a FIFO or a device from blocking the open; such files are refused below.
  FileHandle file(
      direct_openat(place.at(), place.name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    fail_with_errno();
    return file;
  }
  struct stat st {};
  if (!regular_file_status(file, st)) return FileHandle();
  if (st.st_size >= long_file) {
    ::posix_fadvise(file.native(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  if (status != nullptr) {
    *status = from_stat(st);
  }
  return file;
}

int64_t read_some(const FileHandle& file, std::byte* buffer, size_t count) {
  for (;;) {
    const ssize_t moved = direct_read(file.native(), buffer, count);
    if (moved >= 0) {
      return moved;
    }
    if (errno != EINTR) {
      return fail_with_errno();
    }
  }
}

int64_t write_some(const FileHandle& file, const std::byte* buffer, size_t count) {
  for (;;) {
    const ssize_t moved = ::write(file.native(), buffer, count);
    if (moved >= 0) {
      return moved;
    }
    if (errno != EINTR) {
      return fail_with_errno();
    }
  }
}

int64_t read_at(const FileHandle& file, std::byte* buffer, size_t count, uint64_t offset) {
  for (;;) {
    const ssize_t moved = direct_pread(file.native(), buffer, count, static_cast<off_t>(offset));
    if (moved >= 0) {
      return moved;
    }
    if (errno != EINTR) {
      return fail_with_errno();
    }
  }
}

int seek_to(const FileHandle& file, uint64_t offset) {
  if (::lseek(file.native(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return fail_with_errno();
  }
  return 0;
}

namespace {

int64_t seek_for(const FileHandle& file, uint64_t offset, int whence) {
  const off_t found = ::lseek(file.native(), static_cast<off_t>(offset), whence);
  if (found >= 0) {
    return found;
  }
  // Nothing but holes from `offset` to the end (or `offset` at or past the end).
  if (errno == ENXIO) {
    return no_more_data;
  }
  return fail_with_errno();
}

}  // namespace

int64_t next_data(const FileHandle& file, uint64_t offset) {
  return seek_for(file, offset, SEEK_DATA);
}

int64_t next_hole(const FileHandle& file, uint64_t offset) {
  return seek_for(file, offset, SEEK_HOLE);
}

int set_file_length(const FileHandle& file, uint64_t length) {
  if (::ftruncate(file.native(), static_cast<off_t>(length)) != 0) {
    return fail_with_errno();
  }
  return 0;
}

namespace {

enum class RangeCall { copy_file_range, sendfile };

// One call of the system's in-kernel copy.
ssize_t copy_in_system(RangeCall call, int from, int to, size_t count) {
  if (call == RangeCall::copy_file_range) {
    return ::copy_file_range(from, nullptr, to, nullptr, count, 0);
  }
  return ::sendfile(to, from, nullptr, count);
}

}  // namespace

namespace {

// What a failed call of the in-kernel copy means for the copy, with the error noted where
// it is one: refusals (between two kinds of file system, a system without the call, files
// it cannot copy) leave the bytes to be moved another way.
RangeOutcome range_failure(int error) {
  switch (error) {
    case EXDEV:
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
    case EBADF:
      return RangeOutcome::unsupported;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      fail(error);
      return RangeOutcome::write_failed;
    default:
      fail(error);
      return RangeOutcome::read_failed;
  }
}

}  // namespace

RangeResult copy_range_call(const FileHandle& from, const FileHandle& to, uint64_t count) {
  RangeResult result;
  for (;;) {
    const ssize_t moved = ::copy_file_range(from.native(), nullptr, to.native(), nullptr,
                                            static_cast<size_t>(count), 0);
    if (moved >= 0) {
      result.moved = static_cast<uint64_t>(moved);
      return result;
    }
    if (errno != EINTR) {
      result.outcome = range_failure(errno);
      return result;
    }
  }
}

RangeResult copy_range(const FileHandle& from, const FileHandle& to, uint64_t count) {
  // One call moves at most this much, well inside what the system accepts.
  constexpr uint64_t largest_call = uint64_t{1} << 30;
  RangeResult result;
  // copy_file_range first; where it refuses (between two kinds of file system, or on older
  // systems) sendfile still moves the data without a round trip through this process.
  RangeCall call = RangeCall::copy_file_range;
  while (result.moved < count) {
    const uint64_t ask = std::min(count - result.moved, largest_call);
    const ssize_t moved =
        copy_in_system(call, from.native(), to.native(), static_cast<size_t>(ask));
    if (moved > 0) {
      result.moved += static_cast<uint64_t>(moved);
      continue;
    }
    // Some file systems report 0 for files they cannot copy this way; reading tells
    // a real end of the source from that.
    if (moved == 0) {
      result.outcome = RangeOutcome::unsupported;
      return result;
    }
    if (errno == EINTR) continue;
    const RangeOutcome failure = range_failure(errno);
    if (failure == RangeOutcome::unsupported && call == RangeCall::copy_file_range &&
        result.moved == 0) {
      call = RangeCall::sendfile;
      continue;
    }
    result.outcome = failure;
    return result;
  }
  return result;
}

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
  if (!place_of(path, place)) return -1;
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
  if (::fstatat(place.at(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail_with_errno();
  }
  *status = from_stat(st);
  return 0;
}

namespace {

struct TimePair {
  struct timespec times[2];
};

TimePair system_times(FileTime access_time, FileTime modify_time) {
  TimePair pair{};
  pair.times[0].tv_sec = static_cast<time_t>(access_time.seconds);
  pair.times[0].tv_nsec = static_cast<long>(access_time.nanoseconds);
  pair.times[1].tv_sec = static_cast<time_t>(modify_time.seconds);
  pair.times[1].tv_nsec = static_cast<long>(modify_time.nanoseconds);
  return pair;
}

}  // namespace

int set_file_times(std::string_view path, FileTime access_time, FileTime modify_time) {
  const TimePair pair = system_times(access_time, modify_time);
  TreePlace place;
  if (!place_of(path, place)) return -1;
  if (::utimensat(place.at(), place.name.c_str(), pair.times, 0) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int set_permissions(std::string_view path, uint32_t mode) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  if (::fchmodat(place.at(), place.name.c_str(), static_cast<mode_t>(mode & mode_permissions),
                 0) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int set_handle_times(const FileHandle& file, FileTime access_time, FileTime modify_time) {
  const TimePair pair = system_times(access_time, modify_time);
  if (::futimens(file.native(), pair.times) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int set_handle_permissions(const FileHandle& file, uint32_t mode) {
  if (::fchmod(file.native(), static_cast<mode_t>(mode & mode_permissions)) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int make_directory(std::string_view path) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  if (::mkdirat(place.at(), place.name.c_str(), 0777) != 0) {
    return fail_with_errno();
  }
  return 0;
}

namespace {

int remove_directory_at(std::string_view path, const TreePlace& place) {
  if (::unlinkat(place.at(), place.name.c_str(), AT_REMOVEDIR) != 0) {
    return fail_with_errno();
  }
  tree_forget(path);
  return 0;
}

}  // namespace

int remove_directory(std::string_view path) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  struct stat st {};
  if (::fstatat(place.at(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode) && !owner_may_write(st)) {
    return fail(EACCES);
  }
  return remove_directory_at(path, place);
}

int remove_walked_directory(std::string_view path, bool read_only) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  if (read_only) return fail(EACCES);
  return remove_directory_at(path, place);
}

int remove_file(std::string_view path, SystemStatus* removed) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  const int at = place.at();
  const char* name = place.name.c_str();
  struct stat st {};
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail_with_errno();
  }
  // A symbolic link carries no read-only state of its own; its target is not touched.
  if (!S_ISLNK(st.st_mode) && !owner_may_write(st)) {
    return fail(EACCES);
  }
  if (::unlinkat(at, name, 0) != 0) {
    return fail_with_errno();
  }
  if (removed != nullptr) *removed = from_stat(st);
  return 0;
}

int remove_walked_file(const TreePlace& place, bool read_only) {
  if (place.error != 0) return fail(place.error);
  if (read_only) return fail(EACCES);
  if (::unlinkat(place.at(), place.name.c_str(), 0) != 0) return fail_with_errno();
  return 0;
}

namespace {

// Renames `old_name` in the directory `old_at` to `new_name` in `new_at`, never replacing
// an entry; see `rename_no_replace`.
int rename_at(int old_at, const char* old_name, int new_at, const char* new_name) {
  if (::renameat2(old_at, old_name, new_at, new_name, RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return fail_with_errno();
  }
  // The file system refused the flag (or the rename is invalid, which the plain rename
  // reports again): look first, then rename.
  struct stat st {};
  if (::fstatat(new_at, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return fail(EEXIST);
  }
  if (::renameat(old_at, old_name, new_at, new_name) != 0) {
    return fail_with_errno();
  }
  return 0;
}

}  // namespace

int rename_no_replace(std::string_view from, std::string_view to) {
  TreePlace from_place;
  TreePlace to_place;
  if (!place_of(from, from_place) || !place_of(to, to_place)) return -1;
  if (rename_at(from_place.at(), from_place.name.c_str(), to_place.at(), to_place.name.c_str()) !=
      0) {
    return -1;
  }
  // A directory renamed is met under its new name from now on.
  tree_forget(from);
  return 0;
}

int rename_over_link(std::string_view from, std::string_view to) {
  TreePlace from_place;
  TreePlace to_place;
  if (!place_of(from, from_place) || !place_of(to, to_place)) return -1;
  struct stat st {};
  if (::fstatat(to_place.at(), to_place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail_with_errno();
  }
  if (!S_ISLNK(st.st_mode)) {
    return fail(EEXIST);
  }
  if (::renameat(from_place.at(), from_place.name.c_str(), to_place.at(),
                 to_place.name.c_str()) != 0) {
    return fail_with_errno();
  }
  tree_forget(from);
  return 0;
}

// --- links and durability -------------------------------------------------------------------

namespace {

// The directory part of a path in system form ("." for a bare name).
std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts an entry under `target` in one step. `replace`: whatever is there is replaced (the
// caller checked it); otherwise an existing entry makes the call fail with "exists".
// Both names are relative to the directory `at`.
int rename_into_place(int at, const std::string& from, const std::string& target, bool replace) {
  if (replace) {
    if (::renameat(at, from.c_str(), at, target.c_str()) != 0) {
      return fail_with_errno();
    }
    return 0;
  }
  return rename_at(at, from.c_str(), at, target.c_str());
}

}  // namespace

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
    if (rename_into_place(at, hidden, name, true) != 0) {
      const LastError cause = last_error();
      ::unlinkat(at, hidden.c_str(), 0);
      restore_last_error(cause);
      return -1;
    }
    remove_leftover_parts(at, name);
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

// --- the destination of a copy ----------------------------------------------------------------

namespace {

// The process's file mode creation mask, read once: it decides the bits a new file gets.
mode_t creation_mask() {
  static const mode_t mask = [] {
    const mode_t current = ::umask(0);
    ::umask(current);
    return current;
  }();
  return mask;
}

// Whether linking an open file by its descriptor alone is refused to this process (it needs
// a privilege); the file is then linked through its name under /proc.
bool link_by_descriptor_refused = false;

// Gives the file open as `file`, which has no name, the name `path` in the directory `at`.
int link_unnamed(const FileHandle& file, int at, const std::string& path) {
  if (!link_by_descriptor_refused) {
    if (::linkat(file.native(), "", at, path.c_str(), AT_EMPTY_PATH) == 0) {
      return 0;
    }
    if (errno != ENOENT && errno != EPERM) {
      return fail_with_errno();
    }
  }
  char own_name[64];
  std::snprintf(own_name, sizeof own_name, "/proc/self/fd/%d", file.native());
  if (::linkat(AT_FDCWD, own_name, at, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return fail_with_errno();
  }
  link_by_descriptor_refused = true;
  return 0;
}

// Checks what is at `name` before a copy replaces it; `exists` tells whether anything is. A
// symbolic link is replaced as the link, whatever it points to, and what it points to is
// never touched; only a link to the source's own file is refused, as the file itself is.
int check_existing(int at, const std::string& name, const SystemStatus* source, bool& exists) {
  exists = false;
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing directory on the way shows when the file is made.
    if (errno == ENOENT) {
      return 0;
    }
    return fail_with_errno();
  }
  if (S_ISLNK(st.st_mode)) {
    if (::fstatat(at, name.c_str(), &st, 0) != 0) {
      exists = true;  // a dangling link: nothing is where it points, and nothing is made there
      return 0;
    }
  } else if (!S_ISREG(st.st_mode)) {
    return fail(not_regular_code(st));
  } else if (!owner_may_write(st)) {
    return fail(EACCES);
  }
  if (source != nullptr && source->device == static_cast<uint64_t>(st.st_dev) &&
      source->inode == static_cast<uint64_t>(st.st_ino)) {
    return fail(code_same_file);
  }
  exists = true;
  return 0;
}

}  // namespace

CopyTarget::~CopyTarget() { drop_copy(*this); }

void prepare_copy_threads() { creation_mask(); }

int begin_copy(std::string_view destination, const SystemStatus& source, CopyTarget& target) {
  drop_copy(target);
  TreePlace place;
  if (!place_of(destination, place)) return -1;
  return begin_copy(place, source, target, CopyNaming::hidden_name_allowed);
}

int begin_copy(const TreePlace& destination, const SystemStatus& source, CopyTarget& target,
               CopyNaming naming) {
  drop_copy(target);
  if (destination.error != 0) return fail(destination.error);
  target.place_ = destination;
  const int at = target.place_.at();
  target.final_ = target.place_.name;
  target.source_device_ = source.device;
  target.source_inode_ = source.inode;
  const mode_t mode = static_cast<mode_t>(source.mode & mode_permissions);
  const std::string directory = directory_of(target.final_);
  target.file_ = FileHandle(
      ::openat(at, directory.c_str(), O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode));
  if (target.file_) {
    target.created_mode_ = mode & ~creation_mask();
    return 0;
  }
  // File systems without unnamed files refuse the flag in one of these ways.
  if ((errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ||
      naming == CopyNaming::unnamed_only) {
    return fail_with_errno();
  }
  std::string hidden;
  target.file_ = FileHandle(create_hidden_file(at, target.final_, mode, hidden));
  if (!target.file_) {
    return fail_with_errno();
  }
  target.hidden_ = hidden;
  // The interrupt handler removes the name without the directory's descriptor.
  target.hidden_system_ = hidden;
  if (at != AT_FDCWD && hidden.front() != '/') {
    target.hidden_system_ = "/proc/self/fd/" + std::to_string(at) + "/" + hidden;
  }
  target.created_mode_ = (mode | mode_owner_write) & mode_permissions;
  return 0;
}

namespace {

// Puts the copy under its name when nothing is there; "exists" when something is.
int commit_as_new(CopyTarget& target, const std::string& hidden, const std::string& final) {
  const int at = target.directory();
  if (!hidden.empty()) {
    return rename_into_place(at, hidden, final, false);
  }
  return link_unnamed(target.file(), at, final);
}

// Puts the copy under its name in place of the file there, in one rename.
int commit_replacing(const CopyTarget& target, const std::string& hidden,
                     const std::string& final) {
  const int at = target.directory();
  if (!hidden.empty()) {
    return rename_into_place(at, hidden, final, true);
  }
  // A name cannot be linked over an existing one: a hidden name first, then one rename. The
  // file is locked before it has that name, so that no other copy takes it for a leftover.
  if (lock_hidden_file(target.file().native()) != 0) {
    return fail_with_errno();
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = hidden_name_beside(final);
    if (link_unnamed(target.file(), at, temporary) != 0) {
      if (last_error_kind() == ErrorKind::exists) {
        continue;
      }
      return -1;
    }
    hold_for_test("copy_under_hidden_name");
    if (rename_into_place(at, temporary, final, true) != 0) {
      const LastError cause = last_error();
      ::unlinkat(at, temporary.c_str(), 0);
      restore_last_error(cause);
      return -1;
    }
    return 0;
  }
  return fail(EEXIST);
}

}  // namespace

int commit_copy(CopyTarget& target, CommitRule rule) {
  // The lock on a copy under a hidden name lasts until the name is no longer its own.
  FileHandle lock_holder;
  if (!target.hidden_.empty()) {
    lock_holder = FileHandle(::fcntl(target.file_.native(), F_DUPFD_CLOEXEC, 0));
    // Data the system could not store may only be reported when a file is closed.
    if (target.file_.close() != 0) {
      const LastError cause = last_error();
      drop_copy(target);
      restore_last_error(cause);
      return commit_not_stored;
    }
  }
  // The common case, a new name, takes one call. Whatever is at the name is checked only
  // when something is: a read-only file, anything but a regular file and the source itself
  // are never replaced.
  int result = commit_as_new(target, target.hidden_, target.final_);
  if (result != 0 && last_error_kind() == ErrorKind::exists && rule == CommitRule::new_name_only) {
    return commit_name_taken;
  }
  // A copy that replaces a file, or that was written under a hidden name, removes what an
  // earlier copy of this name stopped for good left under its hidden names.
  bool clean_up = !target.hidden_.empty();
  if (result != 0 && last_error_kind() == ErrorKind::exists) {
    clean_up = true;
    SystemStatus source;
    source.device = target.source_device_;
    source.inode = target.source_inode_;
    bool exists = false;
    result = check_existing(target.place_.at(), target.final_, &source, exists);
    if (result == 0) {
      result = exists ? commit_replacing(target, target.hidden_, target.final_)
                      : commit_as_new(target, target.hidden_, target.final_);
    }
  }
  if (result != 0) {
    const LastError cause = last_error();
    drop_copy(target);
    restore_last_error(cause);
    return commit_no_name;
  }
  target.hidden_.clear();
  target.hidden_system_.clear();
  if (clean_up) remove_leftover_parts(target.place_.at(), target.final_);
  return 0;
}

void drop_copy(CopyTarget& target) {
  // The name goes while the file is still open and locked: no other copy meets it unlocked.
  if (!target.hidden_.empty()) {
    ::unlinkat(target.place_.at(), target.hidden_.c_str(), 0);
    target.hidden_.clear();
    target.hidden_system_.clear();
  }
  target.file_.close();
}

}  // namespace fcore
