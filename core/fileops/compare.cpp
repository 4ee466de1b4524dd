#include "core/fileops/compare.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/fcore.h"
#include "core/fileops/copy.h"

namespace fcore {
namespace {

constexpr uint64_t grant_unit = 1024;

// Reads an open file piece by piece from its current position.
class FileReader : public PieceReader {
 public:
  explicit FileReader(const FileHandle& file) : file_(file) {}
  bool read(std::byte* buffer, size_t length) override {
    clear_last_error();
    if (transfer_pieces(buffer, length, file_, TransferOp::read) == transfer_complete) {
      return true;
    }
    // No error of the system's: the file ended before the length its status gave.
    if (last_error_kind() == ErrorKind::none) note_source_changed();
    return false;
  }

 private:
  const FileHandle& file_;
};

// What was met in the block being worked, and the cause of each short read.
struct BlockFaults {
  bool source_short = false;
  bool second_short = false;
  bool differs = false;
  LastError source_cause;
  LastError second_cause;

  // The block's code, a short source first, then a short second file, then a difference,
  // with the matching cause as the last error.
  int verdict() const {
    if (source_short) {
      restore_last_error(source_cause);
      return err_read_short;
    }
    if (second_short) {
      restore_last_error(second_cause);
      return err_write_short;
    }
    clear_last_error();
    return differs ? err_different_content : 0;
  }
};

}  // namespace

uint64_t budget_grant(uint64_t wanted) {
  if (wanted <= buffer_budget) return wanted;
  // The rounded sizes fall as the divisor grows, so every divisor below the first one within
  // the budget is too small to matter: start just below it.
  for (uint64_t divisor = std::max<uint64_t>(2, wanted / (buffer_budget + grant_unit / 2));;
       ++divisor) {
    const uint64_t size = (wanted / divisor + grant_unit / 2) & ~(grant_unit - 1);
    if (size < grant_unit) return 0;
    if (size <= buffer_budget) return size;
  }
}

uint64_t compare_block_size(uint64_t length) {
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  return budget_grant(length > most / 2 ? most : 2 * length) / 2;
}

int compare_blocks(PieceReader& source, PieceReader& second, uint64_t length, uint64_t block,
                   std::byte* buffer, size_t buffer_size, uint64_t* block_start) {
  const size_t piece_max = buffer_size / 2;
  std::byte* const source_piece = buffer;
  std::byte* const second_piece = buffer + piece_max;
  *block_start = 0;
  // One pass over the files in pieces. A block's code is decided when its last piece is in,
  // or at once when the source falls short, which nothing else in the block outranks; after
  // a short second file or a difference the rest of the block is still read, since a short
  // read further on in the block would outrank them.
  BlockFaults faults;
  uint64_t done = 0;
  while (done < length) {
    const uint64_t block_end = std::min(length, *block_start + block);
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(piece_max, block_end - done));
    if (!source.read(source_piece, piece)) {
      faults.source_short = true;
      faults.source_cause = last_error();
    } else if (!faults.second_short) {
      if (!second.read(second_piece, piece)) {
        faults.second_short = true;
        faults.second_cause = last_error();
      } else if (!faults.differs) {
        faults.differs = std::memcmp(source_piece, second_piece, piece) != 0;
      }
    }
    done += piece;
    if (faults.source_short || done == block_end) {
      const int result = faults.verdict();
      if (result != 0) return result;
      *block_start = block_end;
    }
  }
  return 0;
}

namespace {

// The comparison buffer, kept from one pair to the next: a run compares many small files,
// and memory given back after each would have to be fetched and mapped again for the next.
TransferBuffer& kept_buffer() {
  static TransferBuffer buffer;
  return buffer;
}

// The comparison of two open files whose lengths are known.
int compare_open_files(const FileHandle& source, uint64_t source_length,
                       const FileHandle& second, uint64_t second_length, std::FILE* offsets) {
  if (source_length != second_length) return err_different_length;
  const uint64_t length = source_length;
  if (length == 0) return 0;

  const uint64_t block = compare_block_size(length);
  if (block == 0) return err_no_buffer;
  const size_t wanted = 2 * static_cast<size_t>(std::min<uint64_t>(block, compare_piece));
  TransferBuffer& buffer = kept_buffer();
  if (buffer.size() < wanted) {
    buffer = alloc_transfer_buffer(2 * compare_piece);
    if (buffer.size() < wanted) buffer = alloc_transfer_buffer(wanted);
    if (buffer.size() < 2) return err_no_buffer;
  }
  FileReader source_reader(source);
  FileReader second_reader(second);
  uint64_t block_start = 0;
  const int result = compare_blocks(source_reader, second_reader, length, block, buffer.data(),
                                    std::min(buffer.size(), wanted), &block_start);
  if (result == err_different_content) {
    std::fprintf(offsets, " + %lld\n", static_cast<long long>(block_start));
  }
  return result;
}

}  // namespace

int compare_contents(const FileHandle& source, const FileHandle& second, std::FILE* offsets) {
  if (!source || !second) return err_create_dest;
  SystemStatus source_status;
  SystemStatus second_status;
  if (handle_status(source, &source_status) != 0) return err_read_short;
  if (handle_status(second, &second_status) != 0) return err_write_short;
  return compare_open_files(source, source_status.size, second, second_status.size, offsets);
}

int compare_files(const std::string& source, const std::string& second) {
  SystemStatus source_status;
  SystemStatus second_status;
  FileHandle source_file = open_source(source, &source_status);
  if (!source_file) return err_open_source;
  FileHandle second_file = open_source(second, &second_status);
  if (!second_file) return err_create_dest;
  const int result = compare_open_files(source_file, source_status.size, second_file,
                                        second_status.size, stdout);
  // Closing files that were only read tells nothing new: the result's cause stays.
  const LastError cause = last_error();
  second_file.close();
  source_file.close();
  restore_last_error(cause);
  return result;
}

}  // namespace fcore
