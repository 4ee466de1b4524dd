#include "core/fileops/copy.h"

#include <algorithm>
#include <cstdint>

#include "core/fcore.h"
#include "core/fileops/metadata.h"
#include "core/platform/interrupt.h"

namespace fcore {
namespace {

// Gives interrupts back to the process's own handling on every way out of a copy.
struct CopyWindow {
  CopyWindow() = default;
  CopyWindow(const CopyWindow&) = delete;
  CopyWindow& operator=(const CopyWindow&) = delete;
  ~CopyWindow() { interrupt_leave_copy(); }
};

// Moves the source's data from its current position on, `remaining` bytes, the system
// copying them where it can and the buffer carrying them where it cannot. Returns 0 or 1 / 2.
int transfer_rest(const FileHandle& input, const FileHandle& output, const TransferBuffer& buffer,
                  uint64_t remaining) {
  RangeResult in_system = copy_range(input, output, remaining);
  remaining -= in_system.moved;
  switch (in_system.outcome) {
    case RangeOutcome::done:
      return 0;
    case RangeOutcome::write_failed:
      return err_write_short;
    case RangeOutcome::read_failed:
      return err_read_short;
    case RangeOutcome::unsupported:
      break;
  }
  while (remaining > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), remaining));
    if (transfer_pieces(buffer.data(), chunk, input, TransferOp::read) != transfer_complete) {
      return err_read_short;
    }
    if (transfer_pieces(buffer.data(), chunk, output, TransferOp::write) != transfer_complete) {
      return err_write_short;
    }
    remaining -= chunk;
  }
  return 0;
}

// Reads the source's first `length` bytes. When they fit the buffer they are read there and
// stay for writing (`kept`); otherwise they are read through it at their positions, leaving
// the source's position at its start, and the transfer begins there (`kept` 0).
int read_first_chunk(const FileHandle& input, const TransferBuffer& buffer, uint64_t length,
                     size_t* kept) {
  *kept = 0;
  if (length <= buffer.size()) {
    const size_t whole = static_cast<size_t>(length);
    if (transfer_pieces(buffer.data(), whole, input, TransferOp::read) != transfer_complete) {
      return transfer_short;
    }
    *kept = whole;
    return transfer_complete;
  }
  for (uint64_t done = 0; done < length;) {
    const size_t ask = static_cast<size_t>(std::min<uint64_t>(buffer.size(), length - done));
    if (read_at(input, buffer.data(), ask, done) != static_cast<int64_t>(ask)) {
      return transfer_short;
    }
    done += ask;
  }
  return transfer_complete;
}

}  // namespace

void* allocate_transfer_memory(size_t bytes) { return std::malloc(bytes); }

TransferBuffer alloc_transfer_buffer(size_t wanted, BufferAllocator allocate) {
  if (void* memory = allocate(wanted)) {
    return TransferBuffer(memory, wanted);
  }
  for (size_t divisor = 2;; ++divisor) {
    const size_t size = (wanted / divisor + 512) & ~size_t{1023};
    if (size < transfer_buffer_min) {
      return TransferBuffer();
    }
    if (void* memory = allocate(size)) {
      return TransferBuffer(memory, size);
    }
  }
}

int transfer_pieces(std::byte* buffer, size_t length, const FileHandle& file, TransferOp op) {
  const size_t piece = std::min(length, transfer_piece);
  size_t done = 0;
  while (done < length) {
    const size_t ask = std::min(piece, length - done);
    const int64_t moved = op == TransferOp::read ? read_some(file, buffer + done, ask)
                                                 : write_some(file, buffer + done, ask);
    if (moved != static_cast<int64_t>(ask)) {
      return transfer_short;
    }
    done += ask;
  }
  return transfer_complete;
}

namespace {

// What an attempt does when the destination cannot be created.
enum class CreateFailure { ends_the_attempt, makes_directories };

// Creates the destination and has the interrupt handler watch it, as one step for the handler.
FileHandle create_watched(const std::string& destination, const SystemStatus& source) {
  InterruptHold hold;
  FileHandle output = create_destination(destination, &source);
  if (output) {
    interrupt_watch(output);
  }
  return output;
}

int copy_attempt(const std::string& source, const std::string& destination,
                 CreateFailure on_create_failure) {
  // A source that ends early sets no error of its own; no older error may be shown for it.
  clear_last_error();
  interrupt_set_destination(destination);

  SystemStatus source_status;
  FileHandle input = open_source(source, &source_status);
  if (!input) {
    return err_open_source;
  }
  const FileStatus status = to_file_status(source_status);
  const uint64_t size = status.size;

  TransferBuffer buffer;
  size_t kept = 0;
  if (size != 0) {
    const uint64_t first_chunk = std::min<uint64_t>(size, first_chunk_max);
    buffer = alloc_transfer_buffer(
        static_cast<size_t>(std::min<uint64_t>(first_chunk, transfer_buffer_max)));
    if (buffer.size() == 0) {
      return err_no_buffer;
    }
    // The destination is touched only once the source has given its first chunk.
    if (read_first_chunk(input, buffer, first_chunk, &kept) != transfer_complete) {
      return err_read_short;
    }
  }

  if (interrupt_enter_copy(exit_interrupted) != 0) {
    return err_interrupt_handler;
  }
  CopyWindow window;

  FileHandle output = create_watched(destination, source_status);
  if (!output && on_create_failure == CreateFailure::makes_directories) {
    // What a second attempt after creating the directories would do, with the source and
    // its first chunk still at hand. The directories are made outside the copy, as between
    // two attempts.
    interrupt_leave_copy();
    if (make_dir_chain(destination) == chain_parent_missing) {
      return err_create_dest;
    }
    clear_last_error();
    if (interrupt_enter_copy(exit_interrupted) != 0) {
      return err_interrupt_handler;
    }
    output = create_watched(destination, source_status);
  }
  if (!output) {
    return err_create_dest;
  }

  int result = 0;
  if (size != 0) {
    result = transfer_pieces(buffer.data(), kept, output, TransferOp::write) == transfer_complete
                 ? transfer_rest(input, output, buffer, size - kept)
                 : err_write_short;
  }
  if (result == 0) {
    // Set on the open file, still watched, so that an interrupt meanwhile deletes it; the
    // write permission a read-only copy loses does not matter to a descriptor already open.
    // Failures here are not reported: the data is complete, so the copy counts as done.
    apply_file_status(status, output);
  }

  {
    InterruptHold hold;
    interrupt_unwatch();
    // Data the system could not store may only be reported when the file is closed.
    if (output.close() != 0 && result == 0) {
      result = err_write_short;
    }
    if (result != 0) {
      const LastError cause = last_error();
      discard_file(destination);
      restore_last_error(cause);
    }
  }
  return result;
}

}  // namespace

int copy_once(const std::string& source, const std::string& destination) {
  return copy_attempt(source, destination, CreateFailure::ends_the_attempt);
}

int copy_file(const std::string& source, const std::string& destination) {
  return copy_attempt(source, destination, CreateFailure::makes_directories);
}

}  // namespace fcore
