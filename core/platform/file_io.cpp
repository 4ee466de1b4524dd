// Open files: the owner of a descriptor, opening a source (never blocking on a FIFO or a
// device, refusing what is not a regular file), reading and writing with interrupted calls
// retried, positions, and where the data and holes of a sparse file lie.
#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/direct_calls.h"
#include "core/platform/file_calls.h"

namespace fcore {

using namespace file_calls;

namespace {

// Files from this length on get the advice to read ahead far: a shorter one is read in a
// call or two, and the advice would only cost a call of its own.
constexpr off_t long_file = off_t{1} << 20;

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

}  // namespace fcore
