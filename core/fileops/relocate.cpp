#include "core/fileops/relocate.h"

#include <string_view>

#include "core/fcore.h"
#include "core/fileops/copy.h"
#include "core/fileops/metadata.h"
#include "core/platform/files.h"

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

}  // namespace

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

  const int copied = copy_file(source, destination);
  if (copied != 0) {
    return copied;
  }
  if (remove_file(source) != 0) {
    return last_error_kind() == ErrorKind::missing ? 0 : err_delete_source;
  }
  return 0;
}

}  // namespace fcore
