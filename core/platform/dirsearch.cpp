#include "core/platform/dirsearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/platform/tree_paths.h"

namespace fcore {

struct DirSearchState {
  std::shared_ptr<TreeDirectory> directory;  // the open directory, shared with its operations
  bool directories_only = false;
  UnreadPlain unread;
  // The system's records of names: `data` holds `filled` bytes, the next record at `at`. They
  // come from `buffer`, filled from the directory, or from `listed` when the search goes
  // through a listing kept before (then the directory is not read).
  std::unique_ptr<char[]> buffer;
  const char* data = nullptr;
  size_t filled = 0;
  size_t at = 0;
  bool replaying = false;
  std::string listed;
  bool at_end = false;
  int read_error = 0;  // the system's error that ended the reading early
  // The records read so far, while `listing_kept` (`ListingWay::keep_listing`): dropped once
  // they outgrow `listing_kept_max`.
  bool listing_kept = false;
  std::string listing;
  // The names the system called directories, or whose kind it did not say, each followed by
  // a NUL, while `names_kept`: they are dropped once they outgrow the limit.
  bool names_kept = true;
  std::string subdirectories;
  NamesSeen seen;  // `whole` is set on demand, from `at_end` and `read_error`
};
void DirSearchCloser::operator()(DirSearchState* state) const noexcept {
  tree_close_listing(state->directory);
  std::default_delete<DirSearchState>()(state);
}

namespace {

bool is_dot_name(std::string_view name) { return name == "." || name == ".."; }

bool is_hidden_name(std::string_view name) {
  return !name.empty() && name.front() == '.' && !is_dot_name(name);
}

// The entry's fields from the status `st` of what the name stands for.
void fill_entry(std::string_view name, const struct stat& st, FileEntry& entry) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= attr_directory;
  } else if (S_ISREG(st.st_mode)) {
    attributes |= attr_archive;
  } else {
    attributes |= attr_special;
  }
  if ((st.st_mode & S_IWUSR) == 0) attributes |= attr_read_only;
  if (is_hidden_name(name)) attributes |= attr_hidden;
  entry.attributes = attributes;
  // The file system's size of a directory means nothing to the tools.
  entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  entry.links = static_cast<uint64_t>(st.st_nlink);
  entry.create_time = st.st_ctim.tv_sec;
  entry.access_time = st.st_atim.tv_sec;
  entry.write_time = st.st_mtim.tv_sec;
  entry.status_unread = false;
  entry.name.assign(name);
}

// The entry of a name the listing called a regular file, its status left unread.
void fill_unread_plain(std::string_view name, bool hidden, FoundEntry found) {
  FileEntry& entry = found.entry;
  entry.attributes = attr_archive | (hidden ? attr_hidden : 0u);
  entry.size = 0;
  entry.links = 0;
  entry.create_time = 0;
  entry.access_time = 0;
  entry.write_time = 0;
  entry.status_unread = true;
  entry.name.assign(name);
  found.via_link = false;
}

// Reads the status of `name` in the directory `dir_fd` into `found`. `type` is what the
// directory listing said of the name (DT_UNKNOWN when nothing). False when the name has gone.
bool read_status(int dir_fd, const char* name, std::string_view shown_name, unsigned char type,
                 FoundEntry found) {
  struct stat st;
  bool link = type == DT_LNK;
  if (!link) {
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    link = S_ISLNK(st.st_mode);
  }
  found.via_link = link;
  if (!link) {
    fill_entry(shown_name, st, found.entry);
    return true;
  }
  if (fstatat(dir_fd, name, &st, 0) == 0) {
    fill_entry(shown_name, st, found.entry);
    return true;
  }
  // A dangling link: an empty plain file with the link's own times.
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  fill_entry(shown_name, st, found.entry);
  found.entry.attributes = attr_archive | (is_hidden_name(shown_name) ? attr_hidden : 0u);
  found.entry.size = 0;
  return true;
}

void keep_subdirectory(DirSearchState& search, std::string_view name) {
  if (!search.names_kept) return;
  if (search.subdirectories.size() + name.size() + 1 > subdirectory_names_max) {
    search.names_kept = false;
    std::string().swap(search.subdirectories);
    return;
  }
  search.subdirectories.append(name).push_back('\0');
}

// The size of the buffer a search reads names into: room for many names in one call.
constexpr size_t name_buffer_bytes = 32 * 1024;

// One name as the system lists it.
struct ListedName {
  const char* name;  // NUL-terminated
  unsigned char type;
};

// Fills the search's buffer with the next names of its directory; false at the end or when
// the reading failed (`read_error`).
bool fill_names(DirSearchState& search) {
  if (search.replaying) return false;
  TreeDirectory& directory = *search.directory;
  // The descriptor is one no listing read names through before (`tree_open_listing`): its
  // names start at the first.
  if (!search.buffer) search.buffer = std::make_unique<char[]>(name_buffer_bytes);
  const ssize_t got = ::getdents64(directory.fd, search.buffer.get(), name_buffer_bytes);
  if (got <= 0) {
    if (got < 0) search.read_error = errno;
    return false;
  }
  search.data = search.buffer.get();
  search.filled = static_cast<size_t>(got);
  search.at = 0;
  if (search.listing_kept) {
    if (search.listing.size() + search.filled > listing_kept_max) {
      search.listing_kept = false;
      std::string().swap(search.listing);
    } else {
      search.listing.append(search.data, search.filled);
    }
  }
  return true;
}

// The next name of the directory; false at its end or when the reading failed.
bool next_name(DirSearchState& search, ListedName& listed) {
  if (search.at >= search.filled && !fill_names(search)) return false;
  const char* record = search.data + search.at;
  unsigned short length = 0;
  std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
  search.at += length;
  listed.type = static_cast<unsigned char>(record[offsetof(struct dirent64, d_type)]);
  listed.name = record + offsetof(struct dirent64, d_name);
  return true;
}

bool next_accepted(DirSearchState& search, NameFilter filter, const void* context,
                   FoundEntry found) {
  const int dir_fd = search.directory->fd;
  ListedName item{};
  while (next_name(search, item)) {
    const unsigned char type = item.type;
    const std::string_view name(item.name);
    if (!is_dot_name(name)) {
      search.seen.any = true;
      if (type == DT_DIR || type == DT_UNKNOWN) {
        keep_subdirectory(search, name);
      } else {
        search.seen.non_directory = true;
      }
    }
    if (search.directories_only && type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) {
      continue;
    }
    if (filter != nullptr && !filter(context, name)) continue;
    if (type == DT_REG) {
      const bool hidden = is_hidden_name(name);
      if (hidden ? search.unread.hidden : search.unread.visible) {
        fill_unread_plain(name, hidden, found);
        return true;
      }
    }
    if (read_status(dir_fd, item.name, name, type, found)) return true;
  }
  search.at_end = true;
  return false;
}

}  // namespace

bool find_first(DirSearchHandle& search, std::string_view directory, const ListingWay& way,
                NameFilter filter, const void* context, FoundEntry found) {
  search.reset();
  // A level below the named directory is opened through its parent, never through a link.
  std::shared_ptr<TreeDirectory> open = tree_open_listing(
      directory, way.listed != nullptr ? ListingUse::entries_only : ListingUse::read_names);
  if (!open) return false;
  search.reset(std::make_unique<DirSearchState>().release());
  search->directory = std::move(open);
  search->directories_only = way.directories_only;
  search->unread = way.unread;
  search->listing_kept = way.keep_listing;
  if (way.listed != nullptr) {
    search->replaying = true;
    search->listed.swap(*way.listed);
    search->data = search->listed.data();
    search->filled = search->listed.size();
  }
  return next_accepted(*search, filter, context, found);
}

bool find_next(DirSearchState& search, NameFilter filter, const void* context, FoundEntry found) {
  return next_accepted(search, filter, context, found);
}

int find_read_error(const DirSearchState& search) { return search.read_error; }

NamesSeen find_names_seen(const DirSearchState& search) {
  NamesSeen seen = search.seen;
  seen.whole = search.at_end && search.read_error == 0;
  return seen;
}

namespace {

// Hands over what a search kept while reading (`kept` says whether it still keeps it), if it
// read its directory to the end.
bool take_kept(const DirSearchState& search, bool& kept, std::string& what, std::string& names) {
  names.clear();
  if (!search.at_end || !kept || search.read_error != 0) return false;
  names.swap(what);
  kept = false;
  return true;
}

}  // namespace

bool find_take_subdirectories(DirSearchState& search, std::string& names) {
  return take_kept(search, search.names_kept, search.subdirectories, names);
}

bool find_take_listing(DirSearchState& search, std::string& names) {
  return take_kept(search, search.listing_kept, search.listing, names);
}

std::shared_ptr<TreeDirectory> find_directory(const DirSearchState& search) {
  return search.directory;
}

void find_close(DirSearchHandle& search) { search.reset(); }

bool find_exact(std::string_view path, FoundEntry found) { return find_at(tree_place(path), found); }

bool find_at(const TreePlace& place, FoundEntry found) {
  if (place.error != 0) return false;
  const size_t slash = place.name.find_last_of('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(place.name)
                                    : std::string_view(place.name).substr(slash + 1);
  return read_status(place.at(), place.name.c_str(), name, DT_UNKNOWN, found);
}

}  // namespace fcore
