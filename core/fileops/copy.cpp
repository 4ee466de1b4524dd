#include "core/fileops/copy.h"

#include <algorithm>
#include <cstdint>

#include "core/fcore.h"
#include "core/fileops/metadata.h"
#include "core/frame/progress.h"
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

// A source shorter than its status said ends a read early without an error of its own; one
// that grew shows more. Both are a source that changed while it was read.
int read_failure() {
  if (last_error_kind() == ErrorKind::none) {
    note_source_changed();
  }
  return err_read_short;
}

// The most the system is asked to copy in one go: a long file moves in slices, so that the
// work done so far can be reported between them.
constexpr uint64_t transfer_slice = uint64_t{32} << 20;

// Moves `remaining` bytes from the source's current position `at` to the destination's:
// the system copies them where it can, the buffer carries them where it cannot. Every byte a
// copy moves after its first chunk passes here, slice by slice, and the position reached in
// the source's `size` bytes is reported as the copy's progress. Returns 0, `err_write_short`
// or `err_read_short`.
int transfer_stream(const FileHandle& input, const FileHandle& output,
                    const TransferBuffer& buffer, uint64_t at, uint64_t remaining, uint64_t size) {
  const uint64_t end = at + remaining;
  bool in_system = true;
  while (remaining > 0 && in_system) {
    const RangeResult moved =
        copy_range(input, output, std::min<uint64_t>(remaining, transfer_slice));
    remaining -= moved.moved;
    progress_advance(end - remaining, size);
    switch (moved.outcome) {
      case RangeOutcome::done:
        break;
      case RangeOutcome::write_failed:
        return err_write_short;
      case RangeOutcome::read_failed:
        return read_failure();
      case RangeOutcome::unsupported:
        in_system = false;
        break;
    }
  }
  while (remaining > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), remaining));
    if (transfer_pieces(buffer.data(), chunk, input, TransferOp::read) != transfer_complete) {
      return read_failure();
    }
    if (transfer_pieces(buffer.data(), chunk, output, TransferOp::write) != transfer_complete) {
      return err_write_short;
    }
    remaining -= chunk;
    progress_advance(end - remaining, size);
  }
  return 0;
}

// Copies a source with holes: only its data is moved, each hole stays a hole in the copy
// (the copy's length is set at the end, so a hole at the end stays one as well). Returns 0,
// `err_write_short` or `err_read_short` (also for a source whose length changed meanwhile).
int transfer_sparse(const FileHandle& input, const FileHandle& output,
                    const TransferBuffer& buffer, uint64_t size) {
  for (uint64_t at = 0; at < size;) {
    const int64_t data = next_data(input, at);
    if (data == no_more_data || (data >= 0 && static_cast<uint64_t>(data) >= size)) {
      break;
    }
    if (data < 0) {
      return read_failure();
    }
    const int64_t hole = next_hole(input, static_cast<uint64_t>(data));
    if (hole == -1) {
      return read_failure();
    }
    const uint64_t end =
        hole == no_more_data ? size : std::min<uint64_t>(static_cast<uint64_t>(hole), size);
    if (seek_to(input, static_cast<uint64_t>(data)) != 0) {
      return read_failure();
    }
    if (seek_to(output, static_cast<uint64_t>(data)) != 0) {
      return err_write_short;
    }
    const int result = transfer_stream(input, output, buffer, static_cast<uint64_t>(data),
                                       end - static_cast<uint64_t>(data), size);
    if (result != 0) {
      return result;
    }
    at = end;
  }
  if (set_file_length(output, size) != 0) {
    return err_write_short;
  }
  SystemStatus now;
  if (handle_status(input, &now) != 0) {
    return read_failure();
  }
  return now.size == size ? 0 : read_failure();
}

// Whether the source has anything past `size`: a source that grew while it was read.
int check_no_growth(const FileHandle& input, const TransferBuffer& buffer, uint64_t size) {
  const int64_t beyond = read_at(input, buffer.data(), 1, size);
  if (beyond < 0) {
    return read_failure();
  }
  return beyond == 0 ? 0 : read_failure();
}

// Reads the source's first `length` bytes. When the whole source fits the buffer it is read
// there and stays for writing (`kept`), and the read asks for one byte more than the
// source's size, so that a source that grew shows without a call of its own
// (`ends_checked`). Otherwise the bytes are read through the buffer at their positions,
// leaving the source's position at its start, and the transfer begins there (`kept` 0).
int read_first_chunk(const FileHandle& input, const TransferBuffer& buffer, uint64_t length,
                     uint64_t size, size_t* kept, bool* ends_checked) {
  *kept = 0;
  *ends_checked = false;
  if (size < buffer.size()) {
    const size_t asked = static_cast<size_t>(size) + 1;
    size_t done = 0;
    for (;;) {
      const size_t ask = asked - done;
      const int64_t moved = read_some(input, buffer.data() + done, ask);
      if (moved < 0) {
        return transfer_short;
      }
      done += static_cast<size_t>(moved);
      // A regular file that reached its size and gave less than asked has ended there.
      if (moved == 0 || done == asked || done >= size) {
        break;
      }
    }
    if (done != size) {
      return transfer_short;
    }
    *kept = done;
    *ends_checked = true;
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

// The transfer buffer of the process: made at the first copy that needs one and kept for
// the next ones, so that its memory is touched once.
const TransferBuffer& transfer_buffer() {
  static TransferBuffer buffer;
  if (buffer.size() == 0) {
    buffer = alloc_transfer_buffer(transfer_buffer_max);
  }
  return buffer;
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
    // A write that stores part of its piece has met a limit (a full disk, a quota) without
    // saying which: the rest is written again, and the call that stores nothing names the
    // cause for the report. A read that gives less has found the end of the source.
    if (op == TransferOp::write && moved > 0 && moved < static_cast<int64_t>(ask)) {
      done += static_cast<size_t>(moved);
      continue;
    }
    if (moved != static_cast<int64_t>(ask)) {
      return transfer_short;
    }
    done += ask;
  }
  return transfer_complete;
}

int copy_short_source(const FileHandle& input, const FileHandle& output,
                        const TransferBuffer& buffer, const SystemStatus& source,
                        SmallCopy how) {
  const uint64_t size = source.size;
  // The system is asked for one byte more than the source's size, so that a source that grew
  // shows without a call of its own.
  if (how == SmallCopy::in_system) {
    if (source.allocated < size) {
      return transfer_sparse(input, output, buffer, size);
    }
    uint64_t done = 0;
    for (;;) {
      const uint64_t asked = size + 1 - done;
      const RangeResult moved = copy_range_call(input, output, asked);
      if (moved.outcome == RangeOutcome::unsupported) break;
      if (moved.outcome == RangeOutcome::write_failed) return err_write_short;
      if (moved.outcome == RangeOutcome::read_failed) return read_failure();
      done += moved.moved;
      // A regular file that reached its size and gave less than asked has ended there.
      if (moved.moved == 0 || done > size || (done == size && moved.moved < asked)) {
        return done == size ? 0 : read_failure();
      }
    }
    // Refused before anything moved: the buffer carries the bytes from where both files stand.
    if (done != 0) {
      const int result = transfer_stream(input, output, buffer, done, size - done, size);
      return result != 0 ? result : check_no_growth(input, buffer, size);
    }
  }
  size_t kept = 0;
  bool ends_checked = false;
  if (read_first_chunk(input, buffer, size, size, &kept, &ends_checked) != transfer_complete) {
    return read_failure();
  }
  if (kept != 0 &&
      transfer_pieces(buffer.data(), kept, output, TransferOp::write) != transfer_complete) {
    return err_write_short;
  }
  return 0;
}

namespace {

// Times to the nanosecond, then the permission bits where creation did not give them
// already; failures here are not reported: the data is complete, so the copy counts.
void give_source_times_and_mode(const CopyTarget& target, const SystemStatus& source) {
  set_handle_times(target.file(), source.access_time, source.modify_time);
  if ((source.mode & mode_permissions) != target.created_mode()) {
    set_handle_permissions(target.file(), source.mode);
  }
}

// Begins the copy and has the interrupt handler watch what it has to delete (a copy under a
// hidden name; a copy without a name goes with the process), as one step for the handler.
int begin_watched(const TreePlace& destination, const SystemStatus& source, CopyTarget& target) {
  InterruptHold hold;
  if (begin_copy(destination, source, target, CopyNaming::hidden_name_allowed) != 0) {
    return -1;
  }
  if (!target.hidden_path().empty() && interrupt_set_destination(target.hidden_path())) {
    interrupt_watch(target.file());
  }
  return 0;
}

int copy_attempt(const std::string& source, const std::string& destination) {
  // A source that ends early sets no error of its own; no older error may be shown for it.
  clear_last_error();

  const TreePlace source_place = tree_place(source);
  SystemStatus source_status;
  FileHandle input = open_source(source_place, &source_status);
  if (!input) {
    return err_open_source;
  }
  const uint64_t size = source_status.size;

  const TransferBuffer& buffer = transfer_buffer();
  if (buffer.size() == 0) {
    return err_no_buffer;
  }
  TreePlace destination_place = tree_place(destination);
  // A short source is copied whole once the copy has begun: on the destination's file system
  // by the system, without passing through the buffer. The copy has no name until it is
  // complete, so nothing at the destination is touched before the source has been read.
  const bool short_source = size < buffer.size();
  const SmallCopy small_copy = tree_places_apart(source_place, destination_place)
                                   ? SmallCopy::through_buffer
                                   : SmallCopy::in_system;
  size_t kept = 0;
  bool ends_checked = false;
  // A longer one is not touched before the source has given its first chunk.
  if (!short_source &&
      read_first_chunk(input, buffer, std::min<uint64_t>(size, first_chunk_max), size, &kept,
                       &ends_checked) != transfer_complete) {
    return read_failure();
  }

  if (interrupt_enter_copy(exit_interrupted) != 0) {
    return err_interrupt_handler;
  }
  CopyWindow window;

  CopyTarget target;
  int began = begin_watched(destination_place, source_status, target);
  if (began != 0) {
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
    destination_place = tree_place(destination);
    began = begin_watched(destination_place, source_status, target);
  }
  if (began != 0) {
    return err_create_dest;
  }

  const FileHandle& output = target.file();
  int result = 0;
  if (short_source) {
    result = copy_short_source(input, output, buffer, source_status, small_copy);
  } else if (kept != 0 &&
             transfer_pieces(buffer.data(), kept, output, TransferOp::write) != transfer_complete) {
    result = err_write_short;
  } else if (!ends_checked) {
    // A source with holes keeps them; one that fills its blocks is copied as a stream.
    result = source_status.allocated < size
                 ? transfer_sparse(input, output, buffer, size)
                 : transfer_stream(input, output, buffer, 0, size, size);
    if (result == 0 && source_status.allocated >= size) {
      result = check_no_growth(input, buffer, size);
    }
  }
  if (result == 0) give_source_times_and_mode(target, source_status);

  // Named, the copy is shown at once: an interrupt meanwhile waits for its line.
  InterruptHold hold(InterruptHold::End::with_the_line);
  if (result == 0) {
    const int committed = commit_copy(target);
    if (committed == commit_not_stored) {
      result = err_write_short;
    } else if (committed != 0) {
      result = err_create_dest;
    }
  }
  interrupt_unwatch();
  if (result != 0) {
    const LastError cause = last_error();
    drop_copy(target);
    restore_last_error(cause);
  }
  return result;
}

}  // namespace

int copy_unnamed(const TreePlace& source, const TreePlace& destination,
                 const TransferBuffer& buffer, SmallCopy how, CopyTarget& target) {
  clear_last_error();
  SystemStatus source_status;
  const FileHandle input = open_source(source, &source_status);
  if (!input) {
    return err_open_source;
  }
  // Only a source that the buffer holds whole, with the byte that shows growth.
  if (source_status.size >= buffer.size()) {
    return err_no_buffer;
  }
  if (begin_copy(destination, source_status, target, CopyNaming::unnamed_only) != 0) {
    return err_create_dest;
  }
  const int result = copy_short_source(input, target.file(), buffer, source_status, how);
  if (result != 0) {
    const LastError cause = last_error();
    drop_copy(target);
    restore_last_error(cause);
    return result;
  }
  give_source_times_and_mode(target, source_status);
  return 0;
}

int copy_file(const std::string& source, const std::string& destination) {
  return copy_attempt(source, destination);
}

}  // namespace fcore
