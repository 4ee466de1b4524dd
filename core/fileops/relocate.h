// Moving one file: a rename within one file system, a copy followed by deleting the source
// across file systems. Missing destination directories are created, and an existing
// destination is replaced without asking (the questions come before the action).
//
// Across file systems no source is deleted before its copy is safe on disk: the moved files
// are gathered, their file system is flushed once for the group, and only then are their
// sources deleted (after a number of files or bytes, after a few seconds, at the end of an
// argument and when the process ends). An interruption in between leaves a file in both
// places, never in neither, and running the move again finishes it. Each source is read
// again through its directory before it is deleted: one that changed since it was copied
// stays, a failed file. A symbolic link is moved as a link (the same target text).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/select/file_entry.h"

namespace fcore {

// Moves `source` to `destination`; 0, or an action error code: -8 an existing destination
// cannot be deleted, -7 the rename failed for good, -6 the source cannot be deleted after
// its copy, or a code of the copy engine. A name moved onto itself (the same directory
// entry, however the paths spell it) gives 0 and changes nothing; a second hard link of the
// source is replaced like any existing destination. A symbolic link moved onto its own
// target is refused with -7 ("Source and destination are the same file"); both stay. A
// destination that is a symbolic link is replaced as the link, never followed: on one file
// system the source takes its name in one rename, across file systems the copy does.
int relocate_file(const std::string& source, const std::string& destination);

// Takes over a move across file systems whose copy is complete under its name
// `destination`: the source, a plain file that is not read-only, is deleted with the next
// flush of the moves waiting, as after a copy that `relocate_file` made itself. `read` is
// the source as the walk saw it before the copy (size and time): a source that differs
// from it already, or changes before the flush is done, is kept.
void keep_moved_copy(const std::string& source, const std::string& destination,
                     const FileEntry& read);

// Whether the move of `source` to `destination` is complete but for the source: the
// destination is another plain file of the same size and modification time with the same
// bytes (read and compared), the source a plain file that is not read-only, neither a
// symbolic link. Leaves the last error as it was. A rerun of an
// interrupted move across file systems meets such pairs; the source is then deleted (after
// the flush of its group) instead of copied again.
bool move_complete_but_source(const std::string& source, const std::string& destination);

// A source of a move across file systems that stays although its copy is safe: it could not
// be deleted, or the file under its name changed since it was copied. `code` is the result
// (`err_delete_source`), `cause` the system's text of why.
struct KeptSource {
  std::string_view source;
  int code = 0;
  std::string cause;
};

// Takes each source that stays, as the group of moves it belongs to is finished (during the
// run, as a group fills, and in `finish_moves`), to be shown as a failed file. Empty: the
// sources that stay are only counted.
void report_kept_sources(std::function<void(const KeptSource&)> report);

// Flushes the copies of the moves still waiting and deletes their sources. A source that
// cannot be deleted then is handed to the report of `report_kept_sources`, as a failed file.
// Returns the number of such failures, those of the groups flushed since the last call
// included. Whoever runs moves calls it before the process ends, on every way out, so that no
// source whose copy is safe stays behind.
int finish_moves();

}  // namespace fcore
