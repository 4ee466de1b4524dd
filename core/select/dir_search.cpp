// One search in one directory: the listing of a directory filtered by a name pattern (its
// literal prefix first, then the matcher), the lookup of one name, and the replay of the
// subdirectories a listing kept, so that a walk reads no directory twice. Hides the listing
// itself (dirsearch.h) and the name tests.
#include "core/select/walker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/fcore.h"
#include "core/select/matcher.h"
#include "core/select/path.h"
#include "core/select/walk_steps.h"

namespace fcore {

using namespace walk_steps;

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;
DirSearch::DirSearch(DirSearch&&) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&&) noexcept = default;

namespace {

// Entry bits that make an entry something other than a plain file; 0x80 is examined like
// `attr_special` though this system never reports it.
constexpr uint32_t not_plain_bits = attr_directory | attr_volume | attr_special | 0x80;

unsigned char ascii_upper(unsigned char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<unsigned char>(ch - ('a' - 'A')) : ch;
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

bool no_name(const void* /*context*/, std::string_view /*name*/) { return false; }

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

}  // namespace

namespace walk_steps {

int replay_subdirectories(DirSearch& search, std::string_view directory) {
  reset_search(search, true);
  search.name_pattern.clear();
  search.search_path.assign(directory);
  search.replaying = true;
  search.replay_at = 0;
  return replay_next(search);
}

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

int search_literal(DirSearch& search, std::string_view path, size_t name_start) {
  search_close(search);
  reset_search(search, false);
  search.search_path.assign(path);
  search.name_pattern.assign(path.substr(std::min(name_start, path.size())));
  if (search.name_pattern.empty() || search.name_pattern.size() > name_max) return search_none;
  search.literal_length = search.name_pattern.size();
  return look_up(search, path);
}

}  // namespace walk_steps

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

}  // namespace fcore