// Files only their user may read: a folder made 0700 and never entered through a link at its
// own level, and files in it made 0600 under a new name only. The journal of runs keeps its
// files so; they are reached through the folder's handle, so a folder renamed or swapped for
// a link after it was opened changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"

namespace fcore {

// Opens the folder `path` (an absolute path; the levels above the folder itself are resolved
// as the system resolves them). With `create`, the missing levels are made with mode 0700
// first. Refused ("access refused") when the folder is another user's; a folder of the user's
// that others may enter is narrowed to 0700. A closed handle, with the last error set, when
// it cannot be opened ("missing" when it is not there, a link at its level included).
FileHandle open_private_folder(std::string_view path, bool create);

// Makes the new file `name` in `folder`, mode 0600, open for appending; never an existing
// name ("exists"), never through a link.
FileHandle create_private_file(const FileHandle& folder, const std::string& name);

// Opens the regular file `name` in `folder` for reading, never through a link.
FileHandle open_private_file(const FileHandle& folder, const std::string& name);

// Writes all of `data`, going on after a partial write; 0, or -1 with the last error set.
int write_whole(const FileHandle& file, std::string_view data);

// The names in `folder` ("." and ".." left out), in no particular order; 0 or -1.
int folder_names(const FileHandle& folder, std::vector<std::string>& names);

// The status of the entry `name` in `folder`, a link not followed; 0 or -1.
int folder_entry_status(const FileHandle& folder, const std::string& name, SystemStatus& status);

// Deletes the entry `name` in `folder` (a link itself, never what it points to); 0 or -1.
int remove_folder_entry(const FileHandle& folder, const std::string& name);

}  // namespace fcore
