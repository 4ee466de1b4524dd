#include "core/fileops/relocate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fcore.h"
#include "core/fileops/copy.h"
#include "core/fileops/metadata.h"
#include "core/options/charcase.h"
#include "core/platform/clock.h"
#include "core/platform/files.h"
#include "core/platform/process.h"
#include "core/services/messages.h"

namespace fcore {
namespace {

// How the destination of a move stands to its source, besides being another file.
enum class Overlap {
  none,
  same_entry,  // one directory entry: the same name in the same directory, however spelt
  stands_for   // the source is a symbolic link to the destination
};

bool same_ids(const SystemStatus& a, const SystemStatus& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Where the name of `path` starts: after its last "/", or after a drive ("C:name").
size_t name_start(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) return slash + 1;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
  return drive ? 2 : 0;
}

// Whether both paths end in the same name in one directory (the directory's device and
// inode, reached through links).
bool same_place(std::string_view first, std::string_view second) {
  const size_t first_name = name_start(first);
  const size_t second_name = name_start(second);
  if (first.substr(first_name) != second.substr(second_name)) return false;
  SystemStatus a;
  SystemStatus b;
  return path_status(first.substr(0, first_name), &a) == 0 &&
         path_status(second.substr(0, second_name), &b) == 0 && same_ids(a, b);
}

// Decides whether moving `source` onto the existing `destination` would be no move at all,
// or would delete the very file the source stands for. A second hard link of the source is
// another entry: replacing it loses nothing. Leaves the last error as it was.
Overlap overlap(const std::string& source, const std::string& destination) {
  const LastError kept = last_error();
  Overlap result = Overlap::none;
  SystemStatus source_entry;
  SystemStatus dest_entry;
  if (entry_status(source, &source_entry) == 0 && entry_status(destination, &dest_entry) == 0) {
    if (same_ids(source_entry, dest_entry)) {
      // A file with one entry has no other name; with more, the names must be the same.
      if (source_entry.links <= 1 || same_place(source, destination)) {
        result = Overlap::same_entry;
      }
    } else if ((source_entry.mode & mode_type_mask) == mode_link) {
      SystemStatus target;
      if (path_status(source, &target) == 0 && same_ids(target, dest_entry)) {
        result = Overlap::stands_for;
      }
    }
  }
  restore_last_error(kept);
  return result;
}

// Whether the entry at `path` is a symbolic link. Leaves the last error as it was.
bool destination_is_link(const std::string& path) {
  const LastError kept = last_error();
  SystemStatus entry;
  const bool link = entry_status(path, &entry) == 0 && (entry.mode & mode_type_mask) == mode_link;
  restore_last_error(kept);
  return link;
}

// Whether the file opens for reading (and is a regular file); it is closed again at once.
bool opens_for_reading(const std::string& path) { return open_source(path).is_open(); }

// A move whose copy is complete and whose source waits for the flush.
struct WaitingMove {
  std::string source;
  std::string destination;
  SystemStatus read;     // the source as it was read for the copy
  bool changed = false;  // it differed from what the walk saw already then
};

bool is_regular(const SystemStatus& status) {
  return (status.mode & mode_type_mask) == mode_regular;
}

// Whether `now` is still the file `read` describes: the same inode, size and modification
// time.
bool same_file_unchanged(const SystemStatus& read, const SystemStatus& now) {
  return same_ids(read, now) && read.size == now.size &&
         read.modify_time.seconds == now.modify_time.seconds &&
         read.modify_time.nanoseconds == now.modify_time.nanoseconds;
}

// Whether two files of `size` bytes hold the same bytes, read to their ends.
bool same_bytes(const std::string& first, const std::string& second, uint64_t size) {
  const FileHandle a = open_source(first);
  const FileHandle b = open_source(second);
  if (!a || !b) return false;
  constexpr size_t piece = 65536;
  std::vector<std::byte> buffer(2 * piece);
  std::byte* const left = buffer.data();
  std::byte* const right = buffer.data() + piece;
  uint64_t done = 0;
  while (done < size) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(piece, size - done));
    if (read_at(a, left, wanted, done) != static_cast<int64_t>(wanted) ||
        read_at(b, right, wanted, done) != static_cast<int64_t>(wanted) ||
        std::memcmp(left, right, wanted) != 0) {
      return false;
    }
    done += wanted;
  }
  // Neither file grew meanwhile.
  std::byte end[1];
  return read_at(a, end, 1, size) == 0 && read_at(b, end, 1, size) == 0;
}

// The pair `move_complete_but_source` found complete last: the move's action, which follows
// at once, need not read both files again while both are as they were.
struct CompletePair {
  SystemStatus source;
  SystemStatus destination;
  bool known = false;
};
CompletePair found_complete;

// Whether the move of `source` (read as `entry`) is complete at `destination` but for the
// source, as `move_complete_but_source` tells.
bool complete_at(const std::string& source, const std::string& destination,
                 const SystemStatus& entry) {
  const LastError kept = last_error();
  SystemStatus there;
  const bool known = found_complete.known && same_file_unchanged(found_complete.source, entry) &&
                     entry_status(destination, &there) == 0 &&
                     same_file_unchanged(found_complete.destination, there);
  restore_last_error(kept);
  return known || move_complete_but_source(source, destination);
}

// The moves of the current group. The limits keep what an interruption leaves in both
// places small, and one flush covers many files.
struct MoveGroup {
  std::vector<WaitingMove> moves;
  uint64_t bytes = 0;
  int64_t started = 0;
  int failures = 0;  // sources of earlier groups that could not be deleted, not yet told
};
MoveGroup waiting;
constexpr size_t group_files = 1000;
constexpr uint64_t group_bytes = uint64_t{256} << 20;
constexpr int64_t group_seconds = 2;

// Where the sources that stay are handed, as each group is finished.
std::function<void(const KeptSource&)> kept_source_report;

void reports_failed_deletion(const WaitingMove& move) {
  if (kept_source_report) {
    kept_source_report(KeptSource{move.source, err_delete_source, last_error_text()});
  }
}

// Queues a move whose copy is complete for the flush of its group.
void waiting_add(WaitingMove move);

// Recreates the link `source` at `destination` with the same target text and times.
int move_link(const std::string& source, const std::string& destination,
              const SystemStatus& link) {
  std::string target;
  if (read_link(source, target) != 0) {
    return err_open_source;
  }
  SystemStatus there;
  const bool exists = entry_status(destination, &there) == 0;
  // A link moved onto the file it points to would replace that file with a link to itself.
  SystemStatus pointed;
  if (exists && path_status(source, &pointed) == 0 && pointed.device == there.device &&
      pointed.inode == there.inode) {
    note_same_file();
    return err_create_dest;
  }
  clear_last_error();
  if (make_link(destination, target, link.access_time, link.modify_time, exists) == 0) {
    return 0;
  }
  if (last_error_kind() != ErrorKind::missing ||
      make_dir_chain(destination) == chain_parent_missing) {
    return err_create_dest;
  }
  return make_link(destination, target, link.access_time, link.modify_time, false) == 0
             ? 0
             : err_create_dest;
}

// The move across file systems: a copy (a link stays a link), and the source deleted once
// the copy is on disk.
int move_across(const std::string& source, const std::string& destination) {
  SystemStatus entry;
  if (entry_status(source, &entry) != 0) {
    return err_open_source;
  }
  const bool link = (entry.mode & mode_type_mask) == mode_link;
  const bool writable = (entry.mode & mode_owner_write) != 0;
  // An interrupted move run again: the copy is there already, only the source is left.
  if (!link && writable && complete_at(source, destination, entry)) {
    waiting_add({source, destination, entry});
    return 0;
  }
  const int copied = link ? move_link(source, destination, entry) : copy_file(source, destination);
  if (copied != 0) {
    return copied;
  }
  // A read-only source is not deleted, so nothing need wait for it: the failure is this
  // file's own.
  if (!link && !writable) {
    if (remove_file(source) != 0) {
      return last_error_kind() == ErrorKind::missing ? 0 : err_delete_source;
    }
    return 0;
  }
  waiting_add({source, destination, entry});
  return 0;
}

// Whether the source of `move`, read again through its directory, is no longer the file
// that was copied. A source that cannot be read again is left to the deletion to report.
bool changed_since_read(const WaitingMove& move) {
  SystemStatus now;
  if (entry_status(move.source, &now) != 0) return false;
  return !same_file_unchanged(move.read, now);
}

bool source_gone(const WaitingMove& move) {
  SystemStatus now;
  return entry_status(move.source, &now) != 0 && last_error_kind() == ErrorKind::missing;
}

// Flushes the copies of the moves waiting and deletes their sources; returns the number of
// sources that could not be deleted, or were kept because they changed, each reported.
int flush_moves() {
  if (waiting.moves.empty()) {
    return 0;
  }
  std::vector<WaitingMove> moves;
  moves.swap(waiting.moves);
  waiting.bytes = 0;
  const LastError kept = last_error();
  // One flush for each file system the copies went to; a copy that is gone by now keeps
  // its source.
  std::vector<uint64_t> flushed;
  std::vector<bool> safe(moves.size(), false);
  std::vector<LastError> causes(moves.size());
  for (size_t i = 0; i < moves.size(); ++i) {
    SystemStatus copy;
    if (entry_status(moves[i].destination, &copy) != 0) {
      causes[i] = last_error();
      continue;
    }
    bool done = false;
    for (uint64_t device : flushed) {
      done = done || device == copy.device;
    }
    if (!done) {
      if (flush_file_system(moves[i].destination) != 0) {
        causes[i] = last_error();
        continue;
      }
      flushed.push_back(copy.device);
    }
    safe[i] = true;
  }
  hold_for_test("moves_flushed");
  int failures = 0;
  for (size_t i = 0; i < moves.size(); ++i) {
    if (!safe[i]) {
      restore_last_error(causes[i]);
    } else if (!moves[i].changed && !changed_since_read(moves[i])) {
      if (remove_file(moves[i].source) == 0 || last_error_kind() == ErrorKind::missing) {
        continue;
      }
    } else if (source_gone(moves[i])) {
      continue;
    } else {
      // The file under the source's name is not the one that was copied: it stays.
      note_source_changed();
    }
    reports_failed_deletion(moves[i]);
    ++failures;
  }
  restore_last_error(kept);
  return failures;
}

void waiting_add(WaitingMove move) {
  if (waiting.moves.empty()) {
    waiting.started = current_time();
  }
  waiting.bytes += move.read.size;
  waiting.moves.push_back(std::move(move));
  if (waiting.moves.size() >= group_files || waiting.bytes >= group_bytes ||
      current_time() - waiting.started >= group_seconds) {
    waiting.failures += flush_moves();
  }
}

}  // namespace

void keep_moved_copy(const std::string& source, const std::string& destination,
                     const FileEntry& read) {
  WaitingMove move{source, destination, SystemStatus{}, false};
  const LastError kept = last_error();
  if (entry_status(source, &move.read) != 0) {
    // Gone already: nothing is left to delete.
    move.read.size = read.size;
  } else {
    move.changed = move.read.size != read.size || move.read.modify_time.seconds != read.write_time;
  }
  restore_last_error(kept);
  waiting_add(std::move(move));
}

bool move_complete_but_source(const std::string& source, const std::string& destination) {
  found_complete.known = false;
  const LastError kept = last_error();
  SystemStatus from;
  SystemStatus there;
  // A read-only source is never deleted, so its move cannot be finished this way; the very
  // file under both names is no copy of itself.
  const bool complete =
      entry_status(source, &from) == 0 && entry_status(destination, &there) == 0 &&
      is_regular(from) && is_regular(there) && (from.mode & mode_owner_write) != 0 &&
      !same_ids(from, there) && from.size == there.size &&
      from.modify_time.seconds == there.modify_time.seconds &&
      same_bytes(source, destination, from.size);
  restore_last_error(kept);
  if (complete) found_complete = {from, there, true};
  return complete;
}

void report_kept_sources(std::function<void(const KeptSource&)> report) {
  kept_source_report = std::move(report);
}

int finish_moves() {
  const int failures = waiting.failures + flush_moves();
  waiting.failures = 0;
  return failures;
}

int relocate_file(const std::string& source, const std::string& destination) {
  for (;;) {
    if (rename_no_replace(source, destination) == 0) {
      return 0;
    }
    const LastError refusal = last_error();
    const ErrorKind kind = last_error_kind();
    if (kind == ErrorKind::missing) {
      const int made = make_dir_chain(destination);
      if (made == chain_created) {
        continue;
      }
      restore_last_error(refusal);
      return made == chain_not_created && overlap(source, destination) == Overlap::same_entry
                 ? 0
                 : err_rename;
    }
    if (kind == ErrorKind::cross_device) {
      break;
    }
    // Before the existing destination is deleted: moving a name onto itself changes nothing,
    // and a link moved onto its own target would delete the data it points to.
    const Overlap found = overlap(source, destination);
    if (found == Overlap::same_entry) {
      return 0;
    }
    if (found == Overlap::stands_for) {
      note_same_file();
      return err_rename;
    }
    // A symbolic link at the destination takes the file in place of the link, in one
    // rename: what it points to is neither probed nor touched.
    if (destination_is_link(destination)) {
      if (rename_over_link(source, destination) == 0) {
        return 0;
      }
      const ErrorKind over = last_error_kind();
      if (over == ErrorKind::cross_device) {
        break;
      }
      // Anything but "no longer a link" fails the move; a link gone meanwhile is tried again.
      if (over != ErrorKind::exists && over != ErrorKind::missing) {
        return err_rename;
      }
      continue;
    }
    // A destination that cannot be opened counts as locked: the copy goes over it instead.
    FileHandle probe = open_source(destination);
    if (!probe) {
      break;
    }
    const bool source_opens = opens_for_reading(source);
    probe.close();
    if (!source_opens) {
      restore_last_error(refusal);
      return err_rename;
    }
    if (remove_file(destination) != 0) {
      return err_delete_dest;
    }
  }

  return move_across(source, destination);
}

}  // namespace fcore
