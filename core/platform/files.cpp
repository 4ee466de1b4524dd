#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/platform/system_path.h"

namespace fcore {
namespace {

// Failures that have no error number of their own get codes above the system's range.
constexpr int code_not_regular = 0x10000;
constexpr int code_same_file = 0x10001;
constexpr int code_file_changed = 0x10002;

// Files from this length on get the advice to read ahead far: a shorter one is read in a
// call or two, and the advice would only cost a call of its own.
constexpr off_t long_file = off_t{1} << 20;

int last_error_code = 0;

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
  status.access_time = {st.st_atim.tv_sec, st.st_atim.tv_nsec};
  status.modify_time = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  status.device = static_cast<uint64_t>(st.st_dev);
  status.inode = static_cast<uint64_t>(st.st_ino);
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
    ::close(descriptor_);
  }
}

FileHandle::FileHandle(FileHandle&& other) noexcept : descriptor_(other.descriptor_) {
  other.descriptor_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) {
      ::close(descriptor_);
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
  if (::close(descriptor) != 0 && errno != EINTR) {
    return fail_with_errno();
  }
  return 0;
}

LastError last_error() { return LastError{last_error_code}; }

void restore_last_error(LastError error) { set_error(error.code); }

void clear_last_error() { set_error(0); }

void note_system_error() { last_error_code = errno; }

void note_file_changed() { set_error(code_file_changed); }

ErrorKind last_error_kind() {
  switch (last_error_code) {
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
    case code_file_changed:
      return "File changed while it was read";
    default:
      return std::strerror(last_error_code);
  }
}

FileHandle open_source(std::string_view path, SystemStatus* status) {
  const std::string name = system_path(path);
  // O_NONBLOCK keeps a FIFO or a device from blocking the open; such files are refused below.
  FileHandle file(::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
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

FileHandle create_destination(std::string_view path, const SystemStatus* source) {
  const std::string name = system_path(path);
  // Two rounds: a file that disappears between the tries is created in the second one.
  for (int round = 0; round < 2; ++round) {
    // The common case, a new file, needs one call and nothing checked.
    FileHandle created(
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
    if (created) {
      return created;
    }
    if (errno != EEXIST) {
      fail_with_errno();
      return created;
    }
    struct stat st {};
    // Look before opening, so that no device or FIFO is ever opened for writing.
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      fail(not_regular_code(st));
      return FileHandle();
    }
    FileHandle file(::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
      if (errno == ENOENT) {
        continue;
      }
      fail_with_errno();
      return file;
    }
    if (!regular_file_status(file, st)) return FileHandle();
    if (!owner_may_write(st)) {
      fail(EACCES);
      return FileHandle();
    }
    if (source != nullptr && source->device == static_cast<uint64_t>(st.st_dev) &&
        source->inode == static_cast<uint64_t>(st.st_ino)) {
      fail(code_same_file);
      return FileHandle();
    }
    if (::ftruncate(file.native(), 0) != 0) {
      fail_with_errno();
      return FileHandle();
    }
    return file;
  }
  fail(EEXIST);
  return FileHandle();
}

int64_t read_some(const FileHandle& file, std::byte* buffer, size_t count) {
  for (;;) {
    const ssize_t moved = ::read(file.native(), buffer, count);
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
    const ssize_t moved = ::pread(file.native(), buffer, count, static_cast<off_t>(offset));
    if (moved >= 0) {
      return moved;
    }
    if (errno != EINTR) {
      return fail_with_errno();
    }
  }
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
    switch (errno) {
      case EINTR:
        continue;
      case EXDEV:
      case EINVAL:
      case ENOSYS:
      case EOPNOTSUPP:
      case EBADF:
        if (call == RangeCall::copy_file_range && result.moved == 0) {
          call = RangeCall::sendfile;
          continue;
        }
        result.outcome = RangeOutcome::unsupported;
        return result;
      case ENOSPC:
      case EDQUOT:
      case EFBIG:
        fail_with_errno();
        result.outcome = RangeOutcome::write_failed;
        return result;
      default:
        fail_with_errno();
        result.outcome = RangeOutcome::read_failed;
        return result;
    }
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
  if (::stat(system_path(path).c_str(), &st) != 0) {
    return fail_with_errno();
  }
  *status = from_stat(st);
  return 0;
}

int entry_status(std::string_view path, SystemStatus* status) {
  struct stat st {};
  if (::lstat(system_path(path).c_str(), &st) != 0) {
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
  if (::utimensat(AT_FDCWD, system_path(path).c_str(), pair.times, 0) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int set_permissions(std::string_view path, uint32_t mode) {
  if (::chmod(system_path(path).c_str(), static_cast<mode_t>(mode & mode_permissions)) != 0) {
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
  if (::mkdir(system_path(path).c_str(), 0777) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int remove_directory(std::string_view path) {
  const std::string name = system_path(path);
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !owner_may_write(st)) {
    return fail(EACCES);
  }
  if (::rmdir(name.c_str()) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int remove_file(std::string_view path) {
  const std::string name = system_path(path);
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) {
    return fail_with_errno();
  }
  // A symbolic link carries no read-only state of its own; its target is not touched.
  if (!S_ISLNK(st.st_mode) && !owner_may_write(st)) {
    return fail(EACCES);
  }
  if (::unlink(name.c_str()) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int discard_file(std::string_view path) {
  if (::unlink(system_path(path).c_str()) != 0) {
    return fail_with_errno();
  }
  return 0;
}

int rename_no_replace(std::string_view from, std::string_view to) {
  const std::string old_name = system_path(from);
  const std::string new_name = system_path(to);
  if (::renameat2(AT_FDCWD, old_name.c_str(), AT_FDCWD, new_name.c_str(), RENAME_NOREPLACE) ==
      0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return fail_with_errno();
  }
  // The file system refused the flag (or the rename is invalid, which the plain rename
  // reports again): look first, then rename.
  struct stat st {};
  if (::lstat(new_name.c_str(), &st) == 0) {
    return fail(EEXIST);
  }
  if (::rename(old_name.c_str(), new_name.c_str()) != 0) {
    return fail_with_errno();
  }
  return 0;
}

}  // namespace fcore
