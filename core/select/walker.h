// The directory walker: turns one wildcard path into the stream of directory entries that
// match it, depth first when asked, and the second walker that follows a source walk step by
// step, builds each counterpart's name from its template and looks it up.
//
// One header, one source per concern: dir_search.cpp (one search in one directory),
// walker.cpp (the source walk and what it reports) and second_walk.cpp (the second walker);
// what they share is in walk_steps.h, for them only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/dirsearch.h"
#include "core/platform/tree_paths.h"
#include "core/select/file_entry.h"

namespace fcore {

// Walk orders (`walk_mode`).
enum WalkMode : unsigned {
  walk_files_first = 0x0,    // a directory's entries, then each subdirectory (pre-order)
  walk_subdirs_first = 0x2,  // each subdirectory, then the directory's own entries
  walk_flat = 0x8            // the named directory only
};

// One search in one directory, holding the current entry.
struct DirSearch {
  DirSearchHandle handle;  // null: closed
  FileEntry entry;
  bool current = false;
  bool via_link = false;  // the entry is a symbolic link: never entered by a walk
  std::string search_path;
  std::string name_pattern;
  size_t literal_length = 0;  // bytes of `name_pattern` before its first wildcard character
  bool directories_only = false;
  UnreadPlain unread;  // the plain files the listing hands over with their status unread
  bool bare_dot = false;
  bool use_matcher = false;
  // The system's error that kept the last listing from reading the directory (0: none). A
  // directory that is gone, or is no directory any more, leaves none: nothing of it is lost.
  int error = 0;
  bool error_at_open = false;  // the directory could not be opened at all
  // The names of the possible subdirectories the last listing met, each followed by a NUL,
  // when it kept them all (`subdirectories_known`): a directory pass goes through these
  // instead of reading the directory again, and none at all means no directory pass.
  std::string subdirectories;
  bool subdirectories_known = false;
  bool replaying = false;  // the search goes through `subdirectories`, from `replay_at` on
  size_t replay_at = 0;
  // Every name of the directory as the gathering of its subdirectories read them, when they
  // were few enough to keep (`listing_known`): the pass over its entries goes through these
  // instead of reading the directory again.
  std::string listing;
  std::string listing_directory;  // the directory `listing` holds the names of
  bool listing_known = false;
  // What the gathering of the subdirectories saw of the directory's names.
  NamesSeen seen;

  DirSearch();
  ~DirSearch();
  DirSearch(DirSearch&&) noexcept;
  DirSearch& operator=(DirSearch&&) noexcept;
};

// What `lookup_second` found under the built name; besides these it returns the second
// walker's state `walk_ended` (nothing there, or the walk has ended) or `walk_no_level`.
enum LookupResult : int {
  lookup_other = 0,  // something that is neither a plain entry nor a directory, or refused
  lookup_plain = 1,
  lookup_directory = 2
};

enum LevelFlag : unsigned {
  level_pending = 0x1,
  level_directory_pass = 0x2,
  // Second walk: this run made the directory, so it holds nothing but what the run put
  // there. Its built names are not looked up: `lookup_second` reports nothing there and
  // sets `lookup_skipped`, and whoever acts on the name makes sure (`reread_second`, or a
  // copy that takes only a free name).
  level_fresh = 0x4,
  // The directory's names were read on entering it (`entered_names`): the walk's next step
  // goes through them without gathering them again.
  level_gathered = 0x8
};

struct WalkLevel {
  std::unique_ptr<WalkLevel> enclosing;
  size_t saved_end = 0;
  DirSearch search;
  uint32_t entry_attrs = 0;
  unsigned level_flags = 0;
  bool too_long = false;  // second walk: this directory's path is past the limit; no lookups
};

// Something a walk leaves undone: a directory it could not enter or read, or a path it
// passed over for the path limit. `what` says which ("directory not entered", "path too
// long, skipped", ...), `path` is the path as the walk holds it, `cause` the system's error
// number. The walk returns it to whoever runs the walk, who shows it.
struct WalkUndone {
  std::string_view what;
  std::string_view path;
  int cause = 0;
};

struct SourceWalker {
  std::string path;  // directory of the walk plus entered subdirectories, then the entry name
  size_t path_end = 0;
  std::string name_pattern;
  std::string template_text;  // the argument's name part unchanged (the template of a second walk)
  uint32_t select_mask = 0xFFFFFFFF;
  int state = 0;
  unsigned walk_mode = 0;
  std::unique_ptr<WalkLevel> top;
  bool lookup_skipped = false;  // second walk: the last lookup was left out (`level_fresh`)
  // Directories this walk could not enter or read (the path limit, no access, a failed
  // read) and files it passed over for the path limit, each handed to `report_undone`: what
  // they hold is left undone. Cleared when the walk is opened.
  uint64_t undone = 0;
  // Set by a tool that needs nothing of a file's status before it opens the file (no date
  // test, no listing field, no pair test): the walk then hands over the files its listings
  // call plain, where the attribute selection does not depend on their status either, with
  // `FileEntry::status_unread` and without reading it. Whoever opens such a file reads its
  // status there, and passes it over where nothing plain is there any more, as the walk
  // passes over a name gone before its status is read. Off: every entry's status is read.
  bool leave_plain_unread = false;
  // Takes each thing the walk leaves undone, as it is met, to be shown after the files found
  // before it; false when the run stopped at one of those files, and the record is then left
  // out (and not counted) as the walk ends. Empty: the record is only counted.
  std::function<bool(const WalkUndone&)> report_undone;
};

// Entry accessors on a search.
const std::string& entry_name(const DirSearch& search);
uint64_t entry_size(const DirSearch& search);  // 0 when no entry is current
int64_t entry_time(const DirSearch& search);
uint32_t entry_attributes(const DirSearch& search);
bool entry_is_directory(const DirSearch& search);
bool entry_is_plain(const DirSearch& search);

// The walker's current entry (its innermost level's), and whether one is current.
const FileEntry& walker_entry(const SourceWalker& walker);
bool walker_has_entry(const SourceWalker& walker);
// Where the walker's current entry is reached: for an entry a directory listing found, that
// listing's open directory and the entry's name, so that nothing is resolved again (and the
// entry is met in the very directory it was listed in); otherwise `tree_place` of its path.
TreePlace walker_place(const SourceWalker& walker);

int search_open(DirSearch& search, std::string_view path, bool directories_only,
                UnreadPlain unread = {});
int search_next(DirSearch& search);
void search_close(DirSearch& search);
bool accept_entry(const DirSearch& search, const FileEntry& entry);

int walk_open(SourceWalker& walker, std::string_view wildcard_path, uint32_t select_mask,
              unsigned walk_mode);
// Right after a walk that enters subdirectories first entered one (`walk_entered`): reads the
// directory's names now, as the walk's next step would have, and tells what they were; the
// next step goes through them and reads nothing again. Nothing is seen (all false) in any
// other walk, or when the directory could not be read; the next step then reports that.
NamesSeen entered_names(SourceWalker& walker);

// What a walk knows of the directory it has just entered (`walk_entered`), for removing it
// once it is empty. The texts point into the walk's path.
struct EnteredDirectory {
  std::string_view top;   // the directory the walk started in, as the entered ones begin
  std::string_view path;  // the entered directory
  uint64_t links = 0;     // its status's link count (0: unknown)
  bool read_only = false;
  NamesSeen names;        // its names, read now (`entered_names`)
  NamesSeen top_names;    // what the walk saw of the names of the directory it started in
};
EnteredDirectory entered_directory(SourceWalker& walker);
// Leaves at once up to `levels` of the directories the walk has entered (removed ones,
// which it need not read), never the directory it started in.
void leave_entered(SourceWalker& walker, uint64_t levels);
int walk_open_second(SourceWalker& walker, std::string_view name, unsigned walk_mode);
int push_level(SourceWalker& walker);
int pop_level(SourceWalker& walker);
int walk_step(SourceWalker& walker);
int follow_step(SourceWalker& source, SourceWalker& second);
int lookup_second(SourceWalker& second);
// Looks the built name of the second walk up again, as `lookup_second` does without leaving
// anything out, and returns what it found.
int reread_second(SourceWalker& second);
// Looks up the one entry that `path` names (its name from `name_start` on) as the second
// walk looks up a built name: a `LookupResult`, or `walk_ended` when nothing is there.
// `entry` receives what was found (a cleared entry when nothing was).
int lookup_path(std::string_view path, size_t name_start, FileEntry& entry);
int end_walk(SourceWalker& walker);
int abort_walks(SourceWalker* source, SourceWalker* second);

}  // namespace fcore
