// Directory search of the platform: reads the names of one directory, lets the caller rule
// names out before anything else is asked of the system, and reads the status only of the
// names that pass (or, where the caller asks, of no plain file: its kind comes from the
// listing itself). Also looks up one named entry exactly. Entries come back as `FileEntry`:
// the status of what a symbolic link points to (a dangling link as an empty plain file with
// the link's own times), with a mark for entries reached through a link so that a walk
// never enters them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/platform/tree_paths.h"
#include "core/select/file_entry.h"

namespace fcore {

// Decides on a name before its status is read; `context` is the caller's own.
using NameFilter = bool (*)(const void* context, std::string_view name);

// What the search reports for one accepted name.
struct FoundEntry {
  FileEntry& entry;   // filled with the name and its status
  bool& via_link;     // set when the name is a symbolic link
};

// Which plain files a search hands over without reading their status: the names the listing
// itself calls regular files, hidden ones (a leading dot) and the others apart. A name whose
// kind the listing does not say, and every other kind, is read as before.
struct UnreadPlain {
  bool visible = false;
  bool hidden = false;
};

struct DirSearchState;  // one open directory
struct TreeDirectory;
struct DirSearchCloser {
  void operator()(DirSearchState* state) const noexcept;
};
using DirSearchHandle = std::unique_ptr<DirSearchState, DirSearchCloser>;

// How a search reads its names.
struct ListingWay {
  // Names the system already knows to be no directory (and no link) are passed over unread.
  bool directories_only = false;
  UnreadPlain unread;  // plain files handed over with `FileEntry::status_unread`
  // Keeps the names as read, for `find_take_listing`: a walk that reads the same directory
  // again soon after goes through them instead.
  bool keep_listing = false;
  // Goes through these names (a listing `find_take_listing` handed over) instead of reading
  // the directory; taken over by the search.
  std::string* listed = nullptr;
};

// Opens `directory` (a path in the suite's form; empty means the current directory) into
// `search` and finds its first entry whose name `filter` accepts (null accepts every name) and
// whose status can be read, in the `way` asked. False when there is no such entry; `search`
// stays null when the directory cannot be opened, with the system's error number telling why.
bool find_first(DirSearchHandle& search, std::string_view directory, const ListingWay& way,
                NameFilter filter, const void* context, FoundEntry found);

// The next such entry of an open search; false when there is none.
bool find_next(DirSearchState& search, NameFilter filter, const void* context, FoundEntry found);

// The system's error that ended the reading of the search's names before their end (0 when
// none did): the names after it were never seen.
int find_read_error(const DirSearchState& search);

// What a search saw of its directory's names besides "." and "..", as it read them.
struct NamesSeen {
  bool any = false;            // a name at all: the directory held something when read
  bool non_directory = false;  // a name the system called something other than a directory
  bool whole = false;          // the directory was read to its end without a failure
};
NamesSeen find_names_seen(const DirSearchState& search);

// Hands over the names of every possible subdirectory the search met, each followed by a NUL,
// in the order the system listed them: names the system called directories, or whose kind it
// did not say (a link is never entered). True when the search has read its directory to the
// end and kept every such name, so that a walk need not read the directory again to find its
// subdirectories (none at all when `names` is empty); false when it has not, or when the
// names outgrew `subdirectory_names_max`.
bool find_take_subdirectories(DirSearchState& search, std::string& names);

// Bytes of subdirectory names one search keeps at most.
inline constexpr size_t subdirectory_names_max = 16 * 1024;

// Hands over every name the search read (with `ListingWay::keep_listing`), in the system's
// own form, for a later search of the same directory (`ListingWay::listed`). True when the
// search read its directory to the end within `listing_kept_max` bytes; false (and `names`
// empty) when it did not.
bool find_take_listing(DirSearchState& search, std::string& names);

// Bytes of a listing one search keeps at most.
inline constexpr size_t listing_kept_max = 16 * 1024;

// The open directory the search reads its names from: operations on the entries it found
// may go through it, with no path resolved again.
std::shared_ptr<TreeDirectory> find_directory(const DirSearchState& search);

// Releases the search; the handle is null afterwards.
void find_close(DirSearchHandle& search);

// Looks up the entry that `path` names, as written (names are case-sensitive). False when
// nothing exists there.
bool find_exact(std::string_view path, FoundEntry found);

// Reads the status of the entry at `place` as a listing reads it, for an entry a listing
// handed over unread (`FileEntry::status_unread`). False when nothing is there any more.
// May run on any thread.
bool find_at(const TreePlace& place, FoundEntry found);

}  // namespace fcore
