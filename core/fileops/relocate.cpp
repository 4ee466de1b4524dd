#include "core/fileops/relocate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/fcore.h"
#include "core/fileops/copy.h"
#include "core/fileops/metadata.h"
#include "core/platform/clock.h"
#include "core/platform/files.h"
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

// Whether the file opens for reading (and is a regular file); it is closed again at once.
bool opens_for_reading(const std::string& path) { return open_source(path).is_open(); }

// A move whose copy is complete and whose source waits for the flush.
struct WaitingMove {
  std::string source;
  std::string destination;
};

// The moves of the current group. The limits keep what an interruption leaves in both
// places small, and one flush covers many files.
struct MoveGroup {
  std::vector<WaitingMove> moves;
  uint64_t bytes = 0;
  int64_t started = 0;
  bool flush_at_exit = false;
  int failures = 0;  // sources of earlier groups that could not be deleted, not yet told
};
MoveGroup waiting;
constexpr size_t group_files = 1000;
constexpr uint64_t group_bytes = uint64_t{256} << 20;
constexpr int64_t group_seconds = 2;

void finish_moves_at_exit() { finish_moves(); }

void reports_failed_deletion(const WaitingMove& move) {
  std::fprintf(stderr, "\n%s\nERROR: ", move.source.c_str());
  report_code(err_delete_source, stderr);
  std::fprintf(stderr, "CAUSE: %s\n", last_error_text());
}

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
  const int copied = link ? move_link(source, destination, entry) : copy_file(source, destination);
  if (copied != 0) {
    return copied;
  }
  // A read-only source is not deleted, so nothing need wait for it: the failure is this
  // file's own.
  if (!link && (entry.mode & mode_owner_write) == 0) {
    if (remove_file(source) != 0) {
      return last_error_kind() == ErrorKind::missing ? 0 : err_delete_source;
    }
    return 0;
  }
  keep_moved_copy(source, destination, entry.size);
  return 0;
}

// Flushes the copies of the moves waiting and deletes their sources; returns the number of
// sources that could not be deleted, each reported.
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
  int failures = 0;
  for (size_t i = 0; i < moves.size(); ++i) {
    if (!safe[i]) {
      restore_last_error(causes[i]);
    } else if (remove_file(moves[i].source) == 0 || last_error_kind() == ErrorKind::missing) {
      continue;
    }
    reports_failed_deletion(moves[i]);
    ++failures;
  }
  restore_last_error(kept);
  return failures;
}

}  // namespace

void keep_moved_copy(const std::string& source, const std::string& destination, uint64_t size) {
  if (!waiting.flush_at_exit) {
    waiting.flush_at_exit = true;
    std::atexit(finish_moves_at_exit);
  }
  if (waiting.moves.empty()) {
    waiting.started = current_time();
  }
  waiting.moves.push_back({source, destination});
  waiting.bytes += size;
  if (waiting.moves.size() >= group_files || waiting.bytes >= group_bytes ||
      current_time() - waiting.started >= group_seconds) {
    waiting.failures += flush_moves();
  }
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
