// The file copy engine: copies the content of one file to a destination path as one unit of
// work. It creates missing destination directories, has the system move the data where it
// can (through one buffer of its own where it cannot), gives the copy the source's times and
// permission bits, and never leaves a partial destination behind, neither after an error
// nor after an interrupt (SIGINT, SIGTERM, SIGHUP end the process with status 255). An
// existing destination is not touched before the first chunk of the source, up to 4 MB, has
// been read.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/platform/files.h"

namespace fcore {

constexpr size_t first_chunk_max = 4194304;      // the most read before the destination is touched
// The largest transfer buffer. A longer first chunk is read through it in pieces, and the
// system then copies the whole file; fresh memory is dear to touch, so the buffer stays small.
constexpr size_t transfer_buffer_max = 262144;
constexpr size_t transfer_buffer_min = 1024;     // the smallest one worth having
constexpr size_t transfer_piece = 1048576;       // the most one read or write call moves

// A transfer buffer; freed when it goes out of scope. Size 0: no buffer.
class TransferBuffer {
 public:
  TransferBuffer() = default;
  TransferBuffer(void* memory, size_t size)
      : memory_(static_cast<std::byte*>(memory)), size_(memory == nullptr ? 0 : size) {}

  std::byte* data() const { return memory_.get(); }
  size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(std::byte* memory) const { std::free(memory); }
  };
  std::unique_ptr<std::byte, Free> memory_;
  size_t size_ = 0;
};

// Memory for a transfer buffer that `std::free` releases, or null.
using BufferAllocator = void* (*)(size_t bytes);
void* allocate_transfer_memory(size_t bytes);

// A buffer of `wanted` bytes or, when memory is short, of the first of wanted/2, wanted/3,
// ... (each rounded to a multiple of 1024, at least 1024) that can be had; size 0 if none.
TransferBuffer alloc_transfer_buffer(size_t wanted,
                                     BufferAllocator allocate = allocate_transfer_memory);

enum class TransferOp { read, write };

// Results of `transfer_pieces`.
enum TransferResult : int { transfer_complete = 0, transfer_short = 1 };

// Reads or writes `length` bytes at `buffer` in calls of at most `transfer_piece` bytes.
// `transfer_short` as soon as a read gives fewer bytes than asked, or a write stores
// nothing (a write that stores part of its piece is followed by one for the rest, so that a
// full disk fails with its own error).
int transfer_pieces(std::byte* buffer, size_t length, const FileHandle& file, TransferOp op);

// How a source that the transfer buffer holds whole is copied: by the system, where source
// and destination lie on one file system (through the buffer where the system refuses), or
// through the buffer.
enum class SmallCopy { in_system, through_buffer };

// Copies a source that `buffer` holds whole, of the status `source` read when it was opened,
// from the start of `input` to the start of `output`: `in_system` has the system move the
// bytes (the buffer carries them where it refuses), and a source with holes keeps them.
// 0, `err_write_short` (with the system's cause) or `err_read_short` (a source whose length
// is not the one its status gave: "File changed while it was read").
int copy_short_source(const FileHandle& input, const FileHandle& output,
                      const TransferBuffer& buffer, const SystemStatus& source, SmallCopy how);

// The copy a pool's worker makes beside the walk of a source that `buffer` holds whole: writes
// the complete copy, with the source's times and permission bits, into a file without a
// name in the destination's directory (`target`), touching no name, no interrupt handling
// and nothing the main thread keeps. The main thread then names it with `commit_copy`, or
// drops it. 0, or an action error code; whatever fails here the main thread does again in
// the ordinary way (a source too long for the buffer gives `err_no_buffer`; a file system
// without unnamed files `err_create_dest`).
int copy_unnamed(const TreePlace& source, const TreePlace& destination,
                 const TransferBuffer& buffer, SmallCopy how, CopyTarget& target);

// The engine's entry: copies `source` to `destination`, and when the destination cannot be
// created, tries once more after creating its missing directories (the source stays open and
// its first chunk read meanwhile). 0 or an action error code (`err_no_buffer`,
// `err_create_dest`, `err_open_source`, `err_interrupt_handler`, `err_write_short`,
// `err_read_short`).
int copy_file(const std::string& source, const std::string& destination);

}  // namespace fcore
