// The last error of the platform's file calls: kept per thread, mirrored in the system's
// error number, sorted into the kinds the layers above tell apart, and told as the system's
// text (or the suite's own for the failures the system has no number for).
#include "core/platform/files.h"

#include <cerrno>
#include <cstring>

#include "core/platform/file_calls.h"

namespace fcore {

using namespace file_calls;

namespace {

// Each thread keeps its own: a second copier's failures never show in the main thread's
// report, which tells of its own calls only.
thread_local int last_error_code = 0;

// Keeps the error, and mirrors it in the system's error number for code that reads that
// (failures of the suite's own have no number of their own: "invalid argument" there).
void set_error(int code) {
  last_error_code = code;
  errno = code >= code_not_regular ? EINVAL : code;
}

}  // namespace

namespace file_calls {

int fail(int code) {
  set_error(code);
  return -1;
}

int fail_with_errno() { return fail(errno); }

}  // namespace file_calls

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

}  // namespace fcore
