// The compare engine of `fcomp`: compares two files byte for byte in blocks, as one unit of
// work. Lengths are compared before any byte is read; the block size follows from the buffer
// rule of the platform (a fixed budget of 256 MiB for one buffer), so that the offset shown
// for a difference, the start of the block that holds it, is the same on every machine. The
// bytes of a block are read and compared in small pieces through one buffer, so memory stays
// small whatever the size of the files, and plain reads mean a file that shrinks meanwhile
// is a short read, never a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/platform/files.h"

namespace fcore {

// The most one transfer buffer may hold (platform.md 12).
constexpr uint64_t buffer_budget = 268435456;
// The bytes of each file read and compared at a time.
constexpr size_t compare_piece = 262144;

// The size `alloc_transfer_buffer` grants for a request of `wanted` bytes under the budget:
// the request itself when it is within the budget, else the first of wanted/2, wanted/3, ...
// (each rounded to a multiple of 1024) that is; 0 when none of at least 1024 is.
uint64_t budget_grant(uint64_t wanted);

// The block size of a comparison of two files of `length` bytes: half of the buffer granted
// for twice the length (files up to 128 MiB are one block).
uint64_t compare_block_size(uint64_t length);

// Where a comparison takes the bytes of one file from: each call fills `buffer` with the
// next `length` bytes, or returns false (a short read) with the last error saying why.
class PieceReader {
 public:
  virtual ~PieceReader() = default;
  virtual bool read(std::byte* buffer, size_t length) = 0;
};

// The block loop of `compare_contents` for two files of `length` bytes (length not 0) in
// blocks of `block` bytes, read in pieces of at most half of `buffer_size` bytes through
// `buffer`. Returns 0, 2 (short source), 1 (short second file) or 3 (different), the code of
// the first block that has one; `block_start` receives that block's offset. Within a block a
// short source outranks a short second file, and both outrank a difference, whatever their
// order in the block. The last error is the cause of a short read, and none for the rest.
int compare_blocks(PieceReader& source, PieceReader& second, uint64_t length, uint64_t block,
                   std::byte* buffer, size_t buffer_size, uint64_t* block_start);

// Compares the contents of two open files from their current positions: 0 equal, -2 a handle
// is not open, -1 no buffer, 4 the lengths differ (nothing read), 2 a block of `source` or 1
// a block of `second` could not be read in full, 3 the contents differ. For 3 it writes
// " + OFFSET\n" to `offsets`, OFFSET being the start of the block holding the first
// difference. When several faults meet in one block, a short source wins over a short second
// file, and both over a difference. A short read that the system reports as the end of the
// file leaves "File changed while it was read" as the last error.
int compare_contents(const FileHandle& source, const FileHandle& second,
                     std::FILE* offsets = stdout);

// The action of `fcomp`: opens both files (only regular files are opened; a FIFO, device or
// socket is refused without being read) and compares them. -3 when `source` cannot be
// opened (then `second` is not tried), -2 when `second` cannot, else `compare_contents`.
int compare_files(const std::string& source, const std::string& second);

}  // namespace fcore
