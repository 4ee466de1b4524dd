#include "core/select/walker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fcore.h"
#include "core/options/charcase.h"
#include "core/platform/console.h"
#include "core/platform/tree_paths.h"
#include "core/select/matcher.h"
#include "core/select/path.h"
#include "core/select/selection.h"
#include "core/select/templates.h"

namespace fcore {

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;
DirSearch::DirSearch(DirSearch&&) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&&) noexcept = default;

namespace {

// Results of the searches.
constexpr int search_found = 0;
constexpr int search_none = -1;

// Entry bits that make an entry something other than a plain file; 0x80 is examined like
// `attr_special` though this system never reports it.
constexpr uint32_t not_plain_bits = attr_directory | attr_volume | attr_special | 0x80;

// A second walker applies no attribute selection.
constexpr uint32_t no_selection = 0xFFFFFFFF;

// Walk mode bits that count.
constexpr unsigned walk_mode_bits = 0x1F;

constexpr char separator = '/';

// No entry is current and the entry shows nothing; the name keeps its storage for the next one.
void clear_entry(DirSearch& search) {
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

bool is_ascii_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

unsigned char ascii_upper(unsigned char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<unsigned char>(ch - ('a' - 'A')) : ch;
}

// Whether a name read from a directory, put at the very start of a path, would be read as
// something else than a name: a letter and a colon ("c:x", a legal name here) as a drive,
// which loses those two characters on the way to the system; a leading "\" (as in "\\srv")
// as a separator or a network drive.
bool misread_at_start(std::string_view name) {
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return true;
  return !name.empty() && name[0] == '\\';
}

// Writes `text` (an entry name, a built name or entered directories) at `end` of `path`. The
// names are written exactly as they were read: a "\" in one is part of that name. At the
// very start of a path, a name that would be misread goes behind "./".
void write_at(std::string& path, size_t end, std::string_view text) {
  path.resize(end);
  if (end == 0 && misread_at_start(text)) path += "./";
  path.append(text);
}

// Reports what a walk leaves undone, with the system's cause, and counts it.
void report_undone(SourceWalker& walker, const char* what, std::string_view path, int cause) {
  if (walker.before_report && !walker.before_report()) return;
  const std::string shown = display_name(path, stderr);
  std::fflush(stdout);  // the listing so far comes first
  std::fprintf(stderr, "ERROR: %s: %s\nCAUSE: %s\n", what, shown.c_str(), std::strerror(cause));
  ++walker.undone;
}

void report_too_long(SourceWalker& walker, const char* what, std::string_view path) {
  const std::string text = std::string("path too long, ") + what;
  report_undone(walker, text.c_str(), path, ENAMETOOLONG);
}

// Whether a directory that could not be opened has gone, or turned into something that is
// no directory (a file, a link) since its name was read: then nothing of the walked tree is
// in it.
bool gone_since_listed(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// True when the ASCII start of the pattern's literal prefix already rules the name out. A byte
// outside ASCII in either ends the check and leaves the decision to the matcher, whose case
// folding reaches beyond ASCII.
bool prefix_rules_out(std::string_view name, std::string_view prefix) {
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto p = static_cast<unsigned char>(prefix[i]);
    if (p >= 0x80) return false;
    if (i >= name.size()) return true;
    const auto n = static_cast<unsigned char>(name[i]);
    if (n >= 0x80) return false;
    if (ascii_upper(p) != ascii_upper(n)) return true;
  }
  return false;
}

// The name test of a search: the literal prefix, then the matcher. A pattern whose extension
// is a lone dot ("*.") sees names without a dot as ending in one.
bool accept_name(const DirSearch& search, std::string_view name) {
  if (!search.use_matcher || search.name_pattern.empty()) return true;
  const std::string_view pattern = search.name_pattern;
  if (prefix_rules_out(name, pattern.substr(0, search.literal_length))) return false;
  if (search.bare_dot && name.find('.') == std::string_view::npos) {
    char dotted[name_max + 2];
    if (name.size() > name_max) return false;
    std::memcpy(dotted, name.data(), name.size());
    dotted[name.size()] = '.';
    return match_name(std::string_view(dotted, name.size() + 1), pattern) == 0;
  }
  return match_name(name, pattern) == 0;
}

// Only directories pass a search for directories: no volume label, nothing special.
bool accept_kind(const DirSearch& search, const FileEntry& entry) {
  return !search.directories_only || (entry.attributes & not_plain_bits) == attr_directory;
}

// Listings drop "." and ".." before their status is read: a walk never selects or enters
// them.
bool listing_filter(const void* context, std::string_view name) {
  if (name == "." || name == "..") return false;
  return accept_name(*static_cast<const DirSearch*>(context), name);
}

FoundEntry found_slot(DirSearch& search) { return FoundEntry{search.entry, search.via_link}; }

// Goes on from the entry the system reported last until one is accepted.
int settle(DirSearch& search, bool found) {
  while (found) {
    if (accept_kind(search, search.entry)) {
      search.current = true;
      return search_found;
    }
    found = find_next(*search.handle, listing_filter, &search, found_slot(search));
  }
  search.subdirectories_known = find_take_subdirectories(*search.handle, search.subdirectories);
  search.error = find_read_error(*search.handle);
  search.error_at_open = false;
  find_close(search.handle);
  clear_entry(search);
  return search_none;
}

int list_directory(DirSearch& search, std::string_view directory) {
  ListingWay way;
  way.directories_only = search.directories_only;
  way.unread = search.unread;
  if (search.listing_known && search.listing_directory == directory) way.listed = &search.listing;
  search.listing_known = false;
  const bool found =
      find_first(search.handle, directory, way, listing_filter, &search, found_slot(search));
  search.listing.clear();
  if (!search.handle) {
    const int error = errno;
    search.error = gone_since_listed(error) ? 0 : error;
    search.error_at_open = true;
    clear_entry(search);
    return search_none;
  }
  return settle(search, found);
}

int look_up(DirSearch& search, std::string_view path) {
  if (find_exact(path, found_slot(search)) && accept_kind(search, search.entry)) {
    search.current = true;
    return search_found;
  }
  clear_entry(search);
  return search_none;
}

// A search about to start: no entry, no pattern, every kind of entry or directories only.
void reset_search(DirSearch& search, bool directories_only) {
  clear_entry(search);
  search.directories_only = directories_only;
  search.unread = UnreadPlain{};
  search.use_matcher = false;
  search.bare_dot = false;
  search.literal_length = 0;
  search.error = 0;
}

// The next of the subdirectory names the last listing kept that is still a directory; the
// directory `search_path` names is not read again.
int replay_next(DirSearch& search) {
  std::string path;
  while (search.replay_at < search.subdirectories.size()) {
    const size_t end = search.subdirectories.find('\0', search.replay_at);
    const std::string_view name =
        std::string_view(search.subdirectories).substr(search.replay_at, end - search.replay_at);
    search.replay_at = end + 1;
    path = search.search_path;
    write_at(path, path.size(), name);
    if (find_exact(path, found_slot(search)) && accept_kind(search, search.entry)) {
      search.current = true;
      return search_found;
    }
  }
  search.replaying = false;
  search.subdirectories_known = false;
  std::string().swap(search.subdirectories);
  clear_entry(search);
  return search_none;
}

// Starts a search for the subdirectories of `directory` with the names its last listing
// kept. Only a walk that has just read that directory to the end calls this.
int replay_subdirectories(DirSearch& search, std::string_view directory) {
  reset_search(search, true);
  search.name_pattern.clear();
  search.search_path.assign(directory);
  search.replaying = true;
  search.replay_at = 0;
  return replay_next(search);
}

bool no_name(const void* /*context*/, std::string_view /*name*/) { return false; }

// Reads the names of the possible subdirectories of `directory`, the status of none, and
// lets the directory go before the walk enters any of them: a walk that enters
// subdirectories first then holds no listing open for each level it goes down. True when
// the search has them all (`subdirectories_known`); false when they were more than a
// listing keeps, or the directory could not be read (`error`).
bool gather_subdirectories(DirSearch& search, std::string_view directory) {
  search_close(search);
  reset_search(search, true);
  search.seen = NamesSeen{};
  ListingWay way;
  way.directories_only = true;
  way.keep_listing = true;
  find_first(search.handle, directory, way, no_name, nullptr, found_slot(search));
  if (!search.handle) {
    const int error = errno;
    search.error = gone_since_listed(error) ? 0 : error;
    search.error_at_open = true;
    return false;
  }
  search.subdirectories_known = find_take_subdirectories(*search.handle, search.subdirectories);
  search.listing_known = find_take_listing(*search.handle, search.listing);
  search.listing_directory.assign(directory);
  search.seen = find_names_seen(*search.handle);
  search.error = find_read_error(*search.handle);
  search.error_at_open = false;
  find_close(search.handle);
  return search.subdirectories_known;
}

// Splits `path` into its directory (drive included) and its name part. False when a part
// would have been cut: a search never works on a shortened name.
bool split_for_search(std::string_view path, std::string& directory, std::string& name) {
  std::string drive;
  std::string folders;
  const unsigned status =
      split_path(path, &drive, &folders, &name, nullptr, SplitMode::keep_extension);
  directory = join_path(drive, folders, "", "");
  return (status & (split_drive_cut | split_directory_cut | split_name_cut)) == 0;
}

// Looks up the one entry that `path` names, as written: its name, from `name_start` on, is
// never a pattern and never split, so a built name such as "A[1].TXT" finds that file and no
// other, and "..\x.txt" names a file of that name in the directory.
int search_literal(DirSearch& search, std::string_view path, size_t name_start) {
  search_close(search);
  reset_search(search, false);
  search.search_path.assign(path);
  search.name_pattern.assign(path.substr(std::min(name_start, path.size())));
  if (search.name_pattern.empty() || search.name_pattern.size() > name_max) return search_none;
  search.literal_length = search.name_pattern.size();
  return look_up(search, path);
}

bool is_dot_name(std::string_view name) { return name.empty() || name == "." || name == ".."; }

// The plain files whose status a walk's entry pass leaves unread: none unless the tool asks,
// and only those whose selection does not depend on it. Whoever reads such a status passes
// over a directory found under the plain file's name, as over a name gone: with directories
// selected too (D), the walk would have taken it had it come a moment later.
UnreadPlain unread_plain(const SourceWalker& walker) {
  UnreadPlain unread;
  if (!walker.leave_plain_unread) return unread;
  unread.visible = !plain_selection_reads_status(walker.select_mask, false);
  unread.hidden = !plain_selection_reads_status(walker.select_mask, true);
  return unread;
}

int set_state(SourceWalker& walker, int code) {
  walker.state = code;
  return code;
}

}  // namespace

const std::string& entry_name(const DirSearch& search) { return search.entry.name; }

uint64_t entry_size(const DirSearch& search) { return search.current ? search.entry.size : 0; }

int64_t entry_time(const DirSearch& search) { return search.entry.write_time; }

uint32_t entry_attributes(const DirSearch& search) { return search.entry.attributes & 0xFFFF; }

bool entry_is_directory(const DirSearch& search) {
  return (search.entry.attributes & attr_directory) != 0;
}

bool entry_is_plain(const DirSearch& search) {
  return (search.entry.attributes & not_plain_bits) == 0;
}

const FileEntry& walker_entry(const SourceWalker& walker) {
  static const FileEntry no_entry;
  return walker.top ? walker.top->search.entry : no_entry;
}

bool walker_has_entry(const SourceWalker& walker) {
  return walker.top && walker.top->search.current;
}

TreePlace walker_place(const SourceWalker& walker) {
  if (walker.top) {
    const DirSearch& search = walker.top->search;
    if (search.current && search.handle && !search.replaying) {
      TreePlace place;
      place.directory = find_directory(*search.handle);
      if (place.directory) {
        place.name = search.entry.name;
        return place;
      }
    }
  }
  return tree_place(walker.path);
}

int search_open(DirSearch& search, std::string_view path, bool directories_only,
                UnreadPlain unread) {
  // The names the gathering of the subdirectories kept stay for this listing of the same
  // directory.
  std::string listing;
  const bool listing_known = search.listing_known;
  listing.swap(search.listing);
  search_close(search);
  search.listing.swap(listing);
  search.listing_known = listing_known;
  reset_search(search, directories_only);
  search.unread = unread;
  std::string directory;
  if (!split_for_search(path, directory, search.name_pattern)) {
    search.search_path.assign(path);
    return search_none;
  }
  const std::string_view name = search.name_pattern;
  if (name.empty()) {
    search.search_path = directory + "*";
    return list_directory(search, directory);
  }
  const size_t wildcard = first_wildcard(name);
  if (wildcard == std::string_view::npos) {
    // No wildcard: the system looks up the named entry itself.
    search.search_path.assign(path);
    search.literal_length = name.size();
    return look_up(search, path);
  }
  std::string extension;
  split_path(name, nullptr, nullptr, nullptr, &extension);
  search.bare_dot = extension == ".";
  search.literal_length = wildcard;
  search.use_matcher = true;
  search.search_path = directory;
  search.search_path.append(name.substr(0, wildcard)).push_back('*');
  return list_directory(search, directory);
}

int search_next(DirSearch& search) {
  search.current = false;
  if (search.replaying) return replay_next(search);
  if (!search.handle) {
    clear_entry(search);
    return search_none;
  }
  return settle(search,
                find_next(*search.handle, listing_filter, &search, found_slot(search)));
}

void search_close(DirSearch& search) {
  find_close(search.handle);
  search.current = false;
  search.subdirectories_known = false;
  search.replaying = false;
  search.subdirectories.clear();
  search.listing_known = false;
  search.listing.clear();
}

bool accept_entry(const DirSearch& search, const FileEntry& entry) {
  return accept_kind(search, entry) && accept_name(search, entry.name);
}

int walk_open(SourceWalker& walker, std::string_view wildcard_path, uint32_t select_mask,
              unsigned walk_mode) {
  if (walker.top) end_walk(walker);
  std::string drive;
  std::string directory;
  const unsigned status = split_path(wildcard_path, &drive, &directory, &walker.name_pattern,
                                     nullptr, SplitMode::keep_extension);
  walker.path = join_path(drive, directory, "", "");
  walker.path_end = walker.path.size();
  // The directory as typed; the levels the walk enters below it are never reached through
  // a link.
  tree_root_add(walker.path);
  walker.template_text = walker.name_pattern;
  walker.select_mask = select_mask;
  walker.walk_mode = walk_mode & walk_mode_bits;
  const unsigned cut = split_drive_cut | split_directory_cut | split_name_cut;
  walker.undone = 0;
  if ((status & cut) != 0 || walker.path.size() > path_max) {
    report_too_long(walker, "not searched", wildcard_path);
    return set_state(walker, walk_no_level);
  }
  if (push_level(walker) != walk_entered) return set_state(walker, walk_no_level);
  return set_state(walker, 0);
}

NamesSeen entered_names(SourceWalker& walker) {
  if (walker.state != walk_entered || !walker.top ||
      (walker.walk_mode & walk_subdirs_first) == 0) {
    return {};
  }
  WalkLevel& level = *walker.top;
  const unsigned waiting = level_pending | level_directory_pass;
  if ((level.level_flags & waiting) != waiting) return {};
  if ((level.level_flags & level_gathered) == 0) {
    write_at(walker.path, walker.path_end, "");
    gather_subdirectories(level.search, walker.path);
    level.level_flags |= level_gathered;
  }
  if (level.search.error != 0) return {};
  return level.search.seen;
}

int walk_open_second(SourceWalker& walker, std::string_view name, unsigned /*walk_mode*/) {
  return walk_open(walker, name, no_selection, walk_flat);
}

int push_level(SourceWalker& walker) {
  auto level = std::make_unique<WalkLevel>();
  level->enclosing = std::move(walker.top);
  level->saved_end = walker.path_end;
  level->level_flags = level_pending;
  if ((walker.walk_mode & walk_subdirs_first) != 0) level->level_flags |= level_directory_pass;
  walker.top = std::move(level);
  return walk_entered;
}

int pop_level(SourceWalker& walker) {
  if (!walker.top) return set_state(walker, walk_no_level);
  walker.path_end = walker.top->saved_end;
  walker.path.resize(walker.path_end);
  std::unique_ptr<WalkLevel> released = std::move(walker.top);
  walker.top = std::move(released->enclosing);
  released.reset();
  return set_state(walker, walker.top ? walk_left : walk_ended);
}

int walk_step(SourceWalker& walker) {
  if (walker.state == walk_ended || walker.state == walk_no_level) return walk_ended;
  if (!walker.top) return set_state(walker, walk_no_level);
  for (;;) {
    WalkLevel& level = *walker.top;
    DirSearch& search = level.search;
    const bool directory_pass = (level.level_flags & level_directory_pass) != 0;
    const uint32_t mask = directory_pass ? static_cast<uint32_t>(letter_D) : walker.select_mask;

    int found;
    if ((level.level_flags & level_pending) != 0) {
      write_at(walker.path, walker.path_end, directory_pass ? "" : walker.name_pattern);
      level.level_flags &= ~static_cast<unsigned>(level_pending);
      // A directory pass right after the entry pass has the names of the subdirectories
      // that pass met and need not read the directory again; one that comes first gathers
      // them before it enters any.
      if ((level.level_flags & level_gathered) != 0) {
        level.level_flags &= ~static_cast<unsigned>(level_gathered);
      } else if (directory_pass && (walker.walk_mode & walk_subdirs_first) != 0) {
        gather_subdirectories(search, walker.path);
      }
      if (search.error != 0) {
        found = search_none;
      } else if (directory_pass && search.subdirectories_known) {
        found = replay_subdirectories(search, walker.path);
      } else {
        found = search_open(search, walker.path, directory_pass,
                            directory_pass ? UnreadPlain{} : unread_plain(walker));
      }
    } else {
      found = search_next(search);
    }
    while (found == search_found) {
      level.entry_attrs = attribute_word(&search.entry);
      const bool skip = entry_is_directory(search) &&
                        ((mask & letter_D) == 0 || is_dot_name(search.entry.name));
      if (!skip) break;
      found = search_next(search);
    }

    if (found != search_found) {
      if (search.error != 0) {
        // The directory could not be read (whole): its names are not looked for again, in
        // this pass or the other.
        const int cause = search.error;
        search.error = 0;
        report_undone(walker,
                      search.error_at_open ? "directory not entered" : "directory not read to the end",
                      std::string_view(walker.path).substr(0, walker.path_end), cause);
        return pop_level(walker);
      }
      if ((walker.walk_mode & walk_subdirs_first) != 0) {
        if (!directory_pass) return pop_level(walker);
        level.level_flags = level_pending;
        continue;
      }
      if ((walker.walk_mode & walk_flat) != 0 || directory_pass) return pop_level(walker);
      // The entry pass read every name: with no subdirectory among them, a directory pass
      // would read the directory again for nothing. This holds only while nothing creates
      // a subdirectory inside the walked tree between the two passes: no tool does (the
      // directories fmove and fcopy make lie in the destination tree, which their recursion
      // refusal keeps out of the source tree).
      if (search.subdirectories_known && search.subdirectories.empty()) return pop_level(walker);
      level.level_flags = level_pending | level_directory_pass;
      continue;
    }

    const std::string& name = search.entry.name;
    if (directory_pass) {
      // A link to a directory stays an entry: entering it could loop or leave the tree.
      if (search.via_link) continue;
      if (walker.path_end + name.size() + 1 > path_max) {
        walker.path.resize(walker.path_end);
        report_too_long(walker, "not entered", walker.path + name + "/");
        continue;
      }
      push_level(walker);
      write_at(walker.path, walker.path_end, name);
      walker.path.push_back(separator);
      walker.path_end = walker.path.size();
      return set_state(walker, walk_entered);
    }

    if (!attributes_selected(mask, level.entry_attrs)) continue;
    if (walker.path_end + name.size() > path_max) {
      walker.path.resize(walker.path_end);
      report_too_long(walker, "skipped", walker.path + name);
      continue;
    }
    write_at(walker.path, walker.path_end, name);
    return set_state(walker, walk_entry);
  }
}

int follow_step(SourceWalker& source, SourceWalker& second) {
  int result = walk_no_level;
  switch (source.state) {
    case walk_entry: {
      if (!second.top) break;
      std::string built;
      if (!build_name(walker_entry(source).name, second.template_text, name_max + 1, built)) {
        result = walk_ended;
        break;
      }
      second.name_pattern = std::move(built);
      second.top->level_flags = level_pending | (second.top->level_flags & level_fresh);
      result = walk_entry;
      break;
    }
    case walk_entered: {
      if (!source.top || push_level(second) != walk_entered) break;
      // The source wrote the entered directory's name and a separator behind its saved end;
      // the second path names the directory of the same name, whether it exists or not.
      const std::string_view entered = std::string_view(source.path).substr(source.top->saved_end);
      write_at(second.path, second.path_end, entered);
      second.path_end = second.path.size();
      if (second.path_end > path_max) {
        second.top->too_long = true;
        report_too_long(second, "not entered", second.path);
      }
      result = walk_entered;
      break;
    }
    case walk_ended:
      result = walk_ended;
      break;
    case walk_left:
      result = pop_level(second);
      break;
    default:
      break;
  }
  return set_state(second, result);
}

int lookup_second(SourceWalker& second) {
  second.lookup_skipped = false;
  if (second.state == walk_ended || second.state == walk_no_level) return second.state;
  if (!second.top) return set_state(second, walk_no_level);
  WalkLevel& level = *second.top;
  DirSearch& search = level.search;
  // A directory past the path limit is never looked into: the pair step passes over its
  // files.
  if (level.too_long) {
    clear_entry(search);
    return lookup_other;
  }

  int found;
  if ((level.level_flags & level_pending) != 0) {
    level.level_flags &= ~static_cast<unsigned>(level_pending);
    if (second.path_end + second.name_pattern.size() > path_max) {
      write_at(second.path, second.path_end, second.name_pattern);
      report_too_long(second, "skipped", second.path);
      clear_entry(search);
      return lookup_other;
    }
    write_at(second.path, second.path_end, second.name_pattern);
    if ((level.level_flags & level_fresh) != 0) {
      clear_entry(search);
      second.lookup_skipped = true;
      return set_state(second, walk_ended);
    }
    found = search_literal(search, second.path, second.path_end);
  } else {
    found = search_next(search);
  }
  if (found != search_found) return set_state(second, walk_ended);
  write_at(second.path, second.path_end, search.entry.name);
  if (entry_is_directory(search)) return lookup_directory;
  return entry_is_plain(search) ? lookup_plain : lookup_other;
}

int lookup_path(std::string_view path, size_t name_start, FileEntry& entry) {
  DirSearch search;
  const int found = search_literal(search, path, name_start);
  entry = search.entry;
  if (found != search_found) return walk_ended;
  if (entry_is_directory(search)) return lookup_directory;
  return entry_is_plain(search) ? lookup_plain : lookup_other;
}

int reread_second(SourceWalker& second) {
  second.lookup_skipped = false;
  if (!second.top) return walk_no_level;
  DirSearch& search = second.top->search;
  if (search_literal(search, second.path, second.path_end) != search_found) {
    return set_state(second, walk_ended);
  }
  second.state = walk_entry;
  if (entry_is_directory(search)) return lookup_directory;
  return entry_is_plain(search) ? lookup_plain : lookup_other;
}

int end_walk(SourceWalker& walker) {
  int result;
  do {
    result = pop_level(walker);
  } while (result == walk_left);
  return result;
}

int abort_walks(SourceWalker* source, SourceWalker* second) {
  if (second != nullptr) end_walk(*second);
  if (source != nullptr) return end_walk(*source);
  return walk_no_level;
}

}  // namespace fcore
