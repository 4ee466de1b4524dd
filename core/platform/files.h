// File services of the platform: opening, reading, writing and closing files, their status,
// times and permission bits, directories, deletion and renaming, and the last error of these
// calls with its text, and the destination of a copy, which takes its name only when it is
// complete.
//
// Read-only is honoured whatever the caller's privileges: a file (or directory) whose owner
// write bit is clear is never deleted, truncated, overwritten or replaced here; the call
// fails with "access refused". Renames never replace an existing file.
//
// One header, one source per concern: last_error.cpp (the last error), file_io.cpp (open
// files, reading and writing), kernel_copy.cpp (copies inside the system), file_status.cpp
// (status, times, permission bits), entries.cpp (directories, deletion, renames), links.cpp
// (symbolic links, flushing) and copy_target.cpp (the destination of a copy); what they
// share is in file_calls.h, for them only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/platform/tree_paths.h"

namespace fcore {

// Owner of one open file; closes it when it goes out of scope.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool is_open() const { return descriptor_ >= 0; }
  explicit operator bool() const { return is_open(); }
  // The system's descriptor, for the platform layer only (-1 when closed).
  int native() const { return descriptor_; }

  // Closes the file now; 0, or -1 with the last error set. Closed afterwards either way.
  int close();

 private:
  int descriptor_ = -1;
};

// Mode bits as the suite names them (the same values as the classic status word).
enum ModeBits : uint32_t {
  mode_type_mask = 0xF000,
  mode_regular = 0x8000,
  mode_directory = 0x4000,
  mode_link = 0xA000,
  mode_other = 0x1000,         // FIFO, device or socket
  mode_owner_read = 0x0100,
  mode_owner_write = 0x0080,
  mode_permissions = 0x01FF    // rwx for owner, group and others
};

// A point in time: seconds since 1970-01-01 00:00 UTC and nanoseconds within the second.
struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
};

// What the system reports about one file.
struct SystemStatus {
  uint32_t mode = 0;      // type and permission bits (ModeBits); set-id and sticky bits dropped
  uint64_t size = 0;
  uint64_t allocated = 0; // bytes the file system holds for it (less than `size`: holes)
  FileTime access_time;
  FileTime modify_time;
  uint64_t device = 0;    // device and inode together name the file
  uint64_t inode = 0;
  uint64_t links = 0;     // directory entries (hard links) that name it
};

// --- the last error ---------------------------------------------------------------------

// Kinds of failure the layers above tell apart.
enum class ErrorKind {
  none,
  missing,       // a file or a directory of the path does not exist
  cross_device,  // a rename between two file systems
  access,        // access refused (read-only included)
  exists,        // the destination of a rename exists
  no_space,      // the file system (or the user's quota) is full
  other
};

// The last error of a platform call, kept until the next failing call (successful calls leave
// it alone) or `clear_last_error`. Setting it also sets the system's error number.
struct LastError {
  int code = 0;
};
LastError last_error();
void restore_last_error(LastError error);
void clear_last_error();
ErrorKind last_error_kind();
// The kind of an error kept from before (or from another thread).
ErrorKind error_kind(LastError error);
// The system's text for the last error, for the "CAUSE: " line.
const char* last_error_text();
// Records the system's current error number as the last error (for platform modules).
void note_system_error();
// Records that a source's size changed while it was read ("File changed while it was read").
void note_source_changed();
// Records the refusal to put a file in the place of the very file it stands for as the last
// error: "Source and destination are the same file".
void note_same_file();
// Records the refusal of a file of the wrong kind (a device, a socket) as the last error.
void note_not_regular();
// Records that a name is taken as the last error ("File exists").
void note_name_taken();

// --- files ------------------------------------------------------------------------------

// Opens a source for reading. It never blocks on a FIFO or device and refuses anything that
// is not a regular file (a closed handle; the last error says why). `status`, when given,
// receives the open file's status.
FileHandle open_source(std::string_view path, SystemStatus* status = nullptr);
// The same at a place resolved before.
FileHandle open_source(const TreePlace& place, SystemStatus* status);

// Moves up to `count` bytes; returns the number moved (0 at the end of a source), or -1.
int64_t read_some(const FileHandle& file, std::byte* buffer, size_t count);
int64_t write_some(const FileHandle& file, const std::byte* buffer, size_t count);
// Reads up to `count` bytes from position `offset`, leaving the file's position alone.
int64_t read_at(const FileHandle& file, std::byte* buffer, size_t count, uint64_t offset);
// Moves the file's position to `offset`; 0, or -1 with the last error set.
int seek_to(const FileHandle& file, uint64_t offset);

// Where the data of a file with holes lies: the start of the first data at or after
// `offset`, and the first hole at or after `offset` (the end of the file counts as a hole).
// `no_more_data` when only holes follow; -1 with the last error set on failure.
constexpr int64_t no_more_data = -2;
int64_t next_data(const FileHandle& file, uint64_t offset);
int64_t next_hole(const FileHandle& file, uint64_t offset);
// Sets the length of a file open for writing (a tail of zeros stays a hole).
int set_file_length(const FileHandle& file, uint64_t length);

// How `copy_range` ended.
enum class RangeOutcome {
  done,          // every byte asked for moved
  unsupported,   // the system cannot copy these files (or the source ended): read instead,
                 // which tells the two apart
  read_failed,
  write_failed   // the destination refused more data (full disk and the like)
};
struct RangeResult {
  RangeOutcome outcome = RangeOutcome::done;
  uint64_t moved = 0;
};
// Copies `count` bytes from the current position of `from` to that of `to` inside the system,
// advancing both positions by what moved. Between two file systems that cannot copy to each
// other directly the data still passes through the system, without a buffer of the caller.
RangeResult copy_range(const FileHandle& from, const FileHandle& to, uint64_t count);
// One call of the system's copy between two files of one file system (copy_file_range), from
// their current positions: `done` with the bytes moved (fewer than asked at the end of the
// source, 0 there), `unsupported` where the system refuses these files (nothing moved: read
// and write instead), or the failure with the last error set.
RangeResult copy_range_call(const FileHandle& from, const FileHandle& to, uint64_t count);

int handle_status(const FileHandle& file, SystemStatus* status);
// Status of the file a path names, through symbolic links.
int path_status(std::string_view path, SystemStatus* status);
// Status of the directory entry itself: a symbolic link is not followed.
int entry_status(std::string_view path, SystemStatus* status);

// Sets both times to the nanosecond.
int set_file_times(std::string_view path, FileTime access_time, FileTime modify_time);
// Sets the rwx bits of owner, group and others; other bits of `mode` are ignored.
int set_permissions(std::string_view path, uint32_t mode);
// The same two for an open file; they work on a file open for writing whatever its bits.
int set_handle_times(const FileHandle& file, FileTime access_time, FileTime modify_time);
int set_handle_permissions(const FileHandle& file, uint32_t mode);

int make_directory(std::string_view path);
// Removes an empty directory; one whose owner write bit is clear is refused ("access
// refused"), as a read-only file is.
int remove_directory(std::string_view path);
// The same for a directory a walk has just read the status of, trusting that status instead
// of reading it again: `read_only` (the walk saw the owner write bit clear) refuses at once.
int remove_walked_directory(std::string_view path, bool read_only);
// Deletes a file (a symbolic link itself, not its target). `removed`, when given, receives
// the status the entry had just before (its `links` count this name).
int remove_file(std::string_view path, SystemStatus* removed = nullptr);
// Deletes the entry at `place` (resolved before, perhaps on another thread) as a walk found
// it, trusting the walk's status instead of reading it again: `read_only` (the walk saw the
// owner write bit clear on an entry that is no link) refuses at once with "access refused".
// May run on any thread.
int remove_walked_file(const TreePlace& place, bool read_only);
// Renames `from` to `to`; fails with "exists" when `to` is there already.
int rename_no_replace(std::string_view from, std::string_view to);
// Renames `from` to `to` in place of the symbolic link there, in one step; what the link
// points to is not touched. Fails with "exists" when `to` is anything but a link.
int rename_over_link(std::string_view from, std::string_view to);

// --- links and durability -----------------------------------------------------------------

// A symbolic link's target text; 0, or -1 with the last error set.
int read_link(std::string_view path, std::string& target);
// Makes a symbolic link at `path` with `target`, with the given times; an existing entry at
// `path` is replaced in one step when `replace` is set (a read-only file never), and makes
// the call fail with "exists" otherwise.
int make_link(std::string_view path, const std::string& target, FileTime access_time,
              FileTime modify_time, bool replace);
// Writes everything the file system that holds `path` (or its nearest existing directory)
// still keeps in memory to its disk; 0, or -1 with the last error set.
int flush_file_system(std::string_view path);

// --- the destination of a copy ------------------------------------------------------------

// How a copy may be written where the file system cannot make a file without a name.
enum class CopyNaming {
  hidden_name_allowed,  // under a hidden temporary name, which an interrupt deletes
  unnamed_only          // not at all: the copy fails (a second copier's copies, which
                        // the interrupt handler does not watch)
};

// What `commit_copy` may do with a file already at the destination name.
enum class CommitRule {
  replace,       // replace it, as below
  new_name_only  // nothing: the commit ends with `commit_name_taken`
};

// A copy while it is written: a file with no name of its own in the destination's
// directory, or, where the file system cannot make such a file, one under a hidden
// temporary name beside the destination. It takes the destination name in one step in
// `commit_copy`; until then the destination is absent or the old file untouched, and a copy
// dropped (or never committed) leaves nothing behind.
class CopyTarget {
 public:
  CopyTarget() = default;
  ~CopyTarget();
  CopyTarget(const CopyTarget&) = delete;
  CopyTarget& operator=(const CopyTarget&) = delete;

  const FileHandle& file() const { return file_; }
  // The hidden temporary name while the copy has one, as a path from the current directory;
  // empty otherwise.
  const std::string& hidden_path() const { return hidden_system_; }
  // The descriptor of the destination's directory for the system's *at calls.
  int directory() const { return place_.at(); }
  // Where the copy goes: its directory and the name it will take.
  const TreePlace& place() const { return place_; }
  // The permission bits the file got when it was made.
  uint32_t created_mode() const { return created_mode_; }

 private:
  friend int begin_copy(const TreePlace&, const SystemStatus&, CopyTarget&, CopyNaming);
  friend int commit_copy(CopyTarget&, CommitRule);
  friend void drop_copy(CopyTarget&);
  FileHandle file_;
  TreePlace place_;     // the destination's directory
  std::string final_;   // the name the copy takes, in that directory
  std::string hidden_;  // the hidden name, in that directory
  std::string hidden_system_;
  uint32_t created_mode_ = 0;
  uint64_t source_device_ = 0;  // the source, which the copy never replaces
  uint64_t source_inode_ = 0;
};

// Begins a copy of the file `source` describes to `destination`: makes the new file in the
// destination's directory with the source's permission bits. 0, or -1 with the last error
// set (a missing directory: "missing").
int begin_copy(std::string_view destination, const SystemStatus& source, CopyTarget& target);
// The same at a place resolved before (by another thread, say).
int begin_copy(const TreePlace& destination, const SystemStatus& source, CopyTarget& target,
               CopyNaming naming);
// Results of `commit_copy` besides 0.
enum CommitResult : int {
  commit_no_name = -1,    // the copy could not take the destination name
  commit_not_stored = 1,  // the system reported data it could not store
  commit_name_taken = 2   // `new_name_only`: something is at the name; the copy is kept
};
// Gives the complete copy the destination name in one step, replacing the file that is
// there (other hard links of that file keep the old content). A symbolic link there is
// replaced as the link: what it points to, here, elsewhere or nowhere, is neither written
// nor replaced. Refused, with nothing touched: a read-only file, anything else that is not a
// regular file, and the source itself (a link to it included). 0, or a `CommitResult` with
// the last error set; the copy is dropped then, except after `commit_name_taken`. A copy that
// replaces a file, or was written under a hidden name, then removes the leftovers of earlier
// copies of that name (see hidden_names.h).
int commit_copy(CopyTarget& target, CommitRule rule = CommitRule::replace);
// Reads, once, what the copies of a run need to know of the process before a second thread
// writes copies too (the file mode creation mask, which is read by setting it).
void prepare_copy_threads();
// Closes the copy and removes what it left; the destination stays as it was.
void drop_copy(CopyTarget& target);

}  // namespace fcore
