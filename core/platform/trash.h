// The desktop's trash, as every freedesktop.org desktop and its command-line tools keep it: a
// trash folder per file system, holding the trashed files below "files/" and, below "info/",
// a "<name>.trashinfo" that tells each one's original path and when it was trashed. The
// trash of a file is the one of its own file system: the home trash ("$XDG_DATA_HOME/Trash")
// for files on the home trash's file system, else "$topdir/.Trash/$uid" when the mount
// point's ".Trash" is a sticky folder and no link, else "$topdir/.Trash-$uid". A file is
// renamed into it, never copied to another file system; its info file is written first, under
// a name no other process can take at the same time. No level of a trash folder is entered
// through a link, and a trash folder of another user is never used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/tree_paths.h"

namespace fcore {

// How a trash operation ended.
enum class TrashResult {
  done,
  no_trash,      // no trash can be used on the file's own file system (none can be made, or
                 // the one there is a link, another user's, or on another file system)
  failed,        // a system call failed: the last error says why (a missing or read-only
                 // file, a directory, a full disk)
  name_taken,    // restoring: something is at the name the file would take
  changed,       // restoring: the trashed file is no longer the one expected
  not_in_trash   // restoring: the trash holds no such entry (or the folder is no trash)
};

// The text for a result's "CAUSE: " line (the last error's text for `failed`).
const char* trash_result_text(TrashResult result);

// One file in a trash.
struct TrashEntry {
  std::string trash;      // the trash folder (absolute)
  std::string name;       // its name below "files/"; its info file is "info/<name>.trashinfo"
  std::string original;   // the absolute path it had
  std::string deleted;    // when it was trashed, as its info file says (YYYY-MM-DDThh:mm:ss)
  bool has_file = false;  // (listings) "files/" holds it: an info file alone is a leftover
};

// Moves the entry at `path` (a file or a link, never a directory) into the trash of its file
// system. The entry is found as the walked trees are (see tree_paths.h) and renamed, never
// followed; a read-only file is refused as a delete refuses it. `entry` receives where it
// went, `trashed` (when given) its status before the move.
TrashResult trash_file(std::string_view path, TrashEntry& entry, SystemStatus* trashed = nullptr);
// The same for an entry at a place resolved before (on another thread, say).
TrashResult trash_file(const TreePlace& place, TrashEntry& entry, SystemStatus* trashed);

// The status of a trashed file (`entry.trash` and `entry.name`), a link not followed.
TrashResult trashed_status(const TrashEntry& entry, SystemStatus& status);

// Puts the trashed file (`entry.trash` and `entry.name`) back at `destination`, never over a
// file that is there (`name_taken`), and removes its info file. With `expected`, a file in the
// trash whose device, inode, size or modification time differ from it stays (`changed`).
TrashResult restore_trashed(const TrashEntry& entry, std::string_view destination,
                            const SystemStatus* expected = nullptr);

// The entries of the trash folder `trash` (one with a readable info file each); 0, or -1 with
// the last error set.
int list_trash(std::string_view trash, std::vector<TrashEntry>& entries);

// The home trash folder ("$XDG_DATA_HOME/Trash"); empty without a home.
std::string home_trash();

// Forgets the trash folders held open for the file systems met so far (the end of a run, or a
// test that points the home elsewhere).
void trash_forget();

// A path as an info file writes it: every byte but letters, digits, "-", "_", ".", "~" and "/"
// as "%XX". And back: false when a "%" is not followed by two hexadecimal digits.
std::string trash_path_text(std::string_view path);
bool trash_path_from_text(std::string_view text, std::string& path);

}  // namespace fcore
