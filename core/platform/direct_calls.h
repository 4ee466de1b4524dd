// The calls made once or more for every file of a walk, straight to the kernel. The C
// library's own wrappers of open, read and close (points where a thread can be cancelled)
// do two atomic operations around each call once a process has threads: a few percent of
// the time of a scan over many small cached files. No thread of the suite is ever
// cancelled, so nothing is lost by going around them. Each returns what the call returns,
// with errno set on failure.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace fcore {

inline int direct_openat(int at, const char* name, int flags, mode_t mode = 0) {
  return static_cast<int>(syscall(SYS_openat, at, name, flags, mode));
}

inline ssize_t direct_read(int fd, void* buffer, size_t count) {
  return syscall(SYS_read, fd, buffer, count);
}

inline ssize_t direct_pread(int fd, void* buffer, size_t count, off_t offset) {
  return syscall(SYS_pread64, fd, buffer, count, offset);
}

inline int direct_close(int fd) { return static_cast<int>(syscall(SYS_close, fd)); }

}  // namespace fcore
