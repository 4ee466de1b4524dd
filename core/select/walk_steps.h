// What the walker's three sources share, and no one else includes: the results of a search
// in one directory, the steps of such a search a walk starts itself (replaying the
// subdirectories a listing kept, gathering them, looking up one name as written), writing a
// name into a walk's path, and the walk's report of a path past the limit. The steps on the
// path of every entry are inline here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/select/walker.h"

namespace fcore::walk_steps {

// Results of the searches.
constexpr int search_found = 0;
constexpr int search_none = -1;

// No entry is current and the entry shows nothing; the name keeps its storage for the next one.
inline void clear_entry(DirSearch& search) {
  search.current = false;
  search.via_link = false;
  search.entry.attributes = 0;
  search.entry.create_time = 0;
  search.entry.access_time = 0;
  search.entry.write_time = 0;
  search.entry.size = 0;
  search.entry.status_unread = false;
  search.entry.name.clear();
}

inline bool is_ascii_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// Whether a name read from a directory, put at the very start of a path, would be read as
// something else than a name: a letter and a colon ("c:x", a legal name here) as a drive,
// which loses those two characters on the way to the system; a leading "\" (as in "\\srv")
// as a separator or a network drive.
inline bool misread_at_start(std::string_view name) {
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return true;
  return !name.empty() && name[0] == '\\';
}

// Writes `text` (an entry name, a built name or entered directories) at `end` of `path`. The
// names are written exactly as they were read: a "\" in one is part of that name. At the
// very start of a path, a name that would be misread goes behind "./".
inline void write_at(std::string& path, size_t end, std::string_view text) {
  path.resize(end);
  if (end == 0 && misread_at_start(text)) path += "./";
  path.append(text);
}

// Starts a search for the subdirectories of `directory` with the names its last listing
// kept. Only a walk that has just read that directory to the end calls this.
int replay_subdirectories(DirSearch& search, std::string_view directory);

// Reads the names of the possible subdirectories of `directory`, the status of none, and
// lets the directory go before the walk enters any of them: a walk that enters
// subdirectories first then holds no listing open for each level it goes down. True when
// the search has them all (`subdirectories_known`); false when they were more than a
// listing keeps, or the directory could not be read (`error`).
bool gather_subdirectories(DirSearch& search, std::string_view directory);

// Looks up the one entry that `path` names, as written: its name, from `name_start` on, is
// never a pattern and never split, so a built name such as "A[1].TXT" finds that file and no
// other, and "..\x.txt" names a file of that name in the directory.
int search_literal(DirSearch& search, std::string_view path, size_t name_start);

// Reports a path past the limit, and what the walk leaves undone for it (`what`: "not
// searched", "not entered", "skipped"), on standard error, and counts it.
void report_too_long(SourceWalker& walker, const char* what, std::string_view path);

// Keeps `code` as the walker's state and returns it.
inline int set_state(SourceWalker& walker, int code) {
  walker.state = code;
  return code;
}

}  // namespace fcore::walk_steps
