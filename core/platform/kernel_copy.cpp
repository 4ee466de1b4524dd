// Copies inside the system: copy_file_range between files of one file system, sendfile
// where it refuses, and what a refusal means (the caller reads and writes instead) as
// against a real failure of the source or the destination.
#include "core/platform/files.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/file_calls.h"

namespace fcore {

using namespace file_calls;

namespace {

enum class RangeCall { copy_file_range, sendfile };

// One call of the system's in-kernel copy.
ssize_t copy_in_system(RangeCall call, int from, int to, size_t count) {
  if (call == RangeCall::copy_file_range) {
    return ::copy_file_range(from, nullptr, to, nullptr, count, 0);
  }
  return ::sendfile(to, from, nullptr, count);
}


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

}  // namespace fcore
