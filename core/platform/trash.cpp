#include "core/platform/trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "core/platform/clock.h"
#include "core/platform/file_calls.h"
#include "core/platform/private_files.h"
#include "core/platform/tree_paths.h"
#include "core/platform/user_dirs.h"

namespace fcore {

using namespace file_calls;

namespace {

constexpr std::string_view info_suffix = ".trashinfo";
constexpr size_t name_limit = 255;

// A trash folder held open: its "files/" and "info/" folders, its path, and the folder that
// relative paths in its info files start from (empty for the home trash, whose info files
// hold absolute paths).
struct OpenTrash {
  FileHandle files;
  FileHandle info;
  std::string path;
  std::string top;
};

// Opens `name` in the folder `at` as a folder, never through a link.
FileHandle open_level(int at, const char* name) {
  FileHandle level(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!level) note_system_error();
  return level;
}

// Whether the open folder is the user's and lies on `device` (any device when 0).
bool users_folder(const FileHandle& folder, uint64_t device) {
  struct stat st {};
  if (::fstat(folder.native(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != ::getuid()) return false;
  return device == 0 || static_cast<uint64_t>(st.st_dev) == device;
}

// Opens (with `create`, first makes, mode 0700) the user's folder `name` in `at`.
FileHandle users_level(int at, const char* name, bool create, uint64_t device) {
  if (create) ::mkdirat(at, name, 0700);
  FileHandle level = open_level(at, name);
  if (level && !users_folder(level, device)) return FileHandle();
  return level;
}

// Completes a trash folder opened at `folder`: its "files/" and "info/" (made when missing
// with `create`). False when either is missing, a link, or not the user's.
bool open_parts(FileHandle folder, bool create, uint64_t device, OpenTrash& trash) {
  if (!folder) return false;
  trash.files = users_level(folder.native(), "files", create, device);
  trash.info = users_level(folder.native(), "info", create, device);
  return trash.files && trash.info;
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string last_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The device of the file system where `path` is or would be made: the one of its nearest
// existing level.
bool nearest_device(std::string path, uint64_t& device) {
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      device = static_cast<uint64_t>(st.st_dev);
      return true;
    }
    if (path == "/" || path.empty()) return false;
    path = parent_of(path);
  }
}

// Makes the missing levels of the absolute path `path`, mode 0700.
void make_levels(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    ::mkdir((slash == std::string::npos ? path : path.substr(0, slash)).c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

// The absolute path of an open folder, as the system tells it; empty when it cannot.
std::string folder_path(int folder) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  std::string path(4096, '\0');
  const ssize_t length = ::readlink(link, path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size() || path[0] != '/') return {};
  path.resize(static_cast<size_t>(length));
  return path;
}

// The mount point of the file system `device` that holds the folder `path` (absolute, with
// no link in it): the highest level of the path still on that device.
std::string mount_top(std::string path, uint64_t device) {
  while (path != "/") {
    const std::string parent = parent_of(path);
    struct stat st {};
    if (::stat(parent.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_dev) != device) break;
    path = parent;
  }
  return path;
}

// The trash folders held open for the run, one per file system, and the home they were found
// for.
struct TrashCache {
  std::mutex lock;
  std::string home;
  std::map<uint64_t, std::shared_ptr<OpenTrash>> trashes;
};

TrashCache& cache() {
  static TrashCache instance;
  return instance;
}

// Finds (making what the rules allow) the trash of the file system `device`, whose folder
// `folder` (absolute) holds the file. Null when there is none.
std::shared_ptr<OpenTrash> find_trash(uint64_t device, const std::string& folder) {
  TrashCache& held = cache();
  const std::lock_guard<std::mutex> guard(held.lock);
  const std::string home = home_trash();
  if (home != held.home) {
    held.trashes.clear();
    held.home = home;
  }
  if (const auto found = held.trashes.find(device); found != held.trashes.end()) {
    return found->second;
  }
  auto trash = std::make_shared<OpenTrash>();
  uint64_t home_device = 0;
  if (!home.empty() && nearest_device(home, home_device) && home_device == device) {
    // The home's file system: the home trash or none.
    const std::string data = parent_of(home);
    make_levels(data);
    FileHandle data_folder(::open(data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data_folder ||
        !open_parts(users_level(data_folder.native(), "Trash", true, device), true, device,
                    *trash)) {
      return nullptr;
    }
    trash->path = home;
  } else {
    const std::string top = mount_top(folder, device);
    FileHandle top_folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top_folder) return nullptr;
    const std::string uid = std::to_string(user_id());
    // "$topdir/.Trash/$uid" when ".Trash" is a sticky folder that is no link.
    FileHandle shared = open_level(top_folder.native(), ".Trash");
    struct stat st {};
    if (shared && ::fstat(shared.native(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX) != 0 && static_cast<uint64_t>(st.st_dev) == device &&
        open_parts(users_level(shared.native(), uid.c_str(), true, device), true, device,
                   *trash)) {
      trash->path = joined(top, ".Trash/" + uid);
    } else {
      const std::string own = ".Trash-" + uid;
      if (!open_parts(users_level(top_folder.native(), own.c_str(), true, device), true,
                      device, *trash)) {
        return nullptr;
      }
      trash->path = joined(top, own);
    }
    trash->top = top;
  }
  held.trashes.emplace(device, trash);
  return trash;
}

// Opens the trash folder `path` that an earlier trashing named, with the same checks.
bool reopen_trash(const std::string& path_text, OpenTrash& trash) {
  std::string path = path_text;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string name = last_name(path);
  const std::string parent = parent_of(path);
  const std::string uid = std::to_string(user_id());
  if (path.empty() || path[0] != '/') return false;
  if (name == "Trash" || name == ".Trash-" + uid) {
    FileHandle above(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!above || !open_parts(users_level(above.native(), name.c_str(), false, 0), false, 0,
                              trash)) {
      return false;
    }
    trash.top = parent;
  } else if (name == uid && last_name(parent) == ".Trash") {
    const std::string top = parent_of(parent);
    FileHandle above(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!above) return false;
    FileHandle shared = open_level(above.native(), ".Trash");
    struct stat st {};
    if (!shared || ::fstat(shared.native(), &st) != 0 || (st.st_mode & S_ISVTX) == 0 ||
        !open_parts(users_level(shared.native(), name.c_str(), false, 0), false, 0, trash)) {
      return false;
    }
    trash.top = top;
  } else {
    return false;
  }
  trash.path = path;
  return true;
}

// The name `name` takes in a trash at the `attempt`th try: the name itself, then "stem.N.ext"
// (or "name.N" when it has no extension), cut so that its info file's name stays within the
// name limit (never inside a UTF-8 sequence).
std::string candidate_name(const std::string& name, unsigned attempt) {
  std::string stem = name;
  std::string extension;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= 32) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  const std::string number = attempt > 1 ? "." + std::to_string(attempt) : std::string();
  const size_t room = name_limit - info_suffix.size();
  const size_t fixed = number.size() + extension.size();
  if (stem.size() + fixed > room) {
    size_t keep = room > fixed ? room - fixed : 0;
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    stem.resize(keep);
    if (stem.empty()) stem = "file";
  }
  return stem + number + extension;
}

std::string date_text(int64_t now) {
  std::tm local {};
  if (!local_time(now, local)) return "1970-01-01T00:00:00";
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

bool same_identity(const struct stat& st, const SystemStatus& expected) {
  return static_cast<uint64_t>(st.st_dev) == expected.device &&
         static_cast<uint64_t>(st.st_ino) == expected.inode &&
         static_cast<uint64_t>(st.st_size) == expected.size &&
         st.st_mtim.tv_sec == expected.modify_time.seconds &&
         st.st_mtim.tv_nsec == expected.modify_time.nanoseconds;
}

// One info file's Path and DeletionDate; false when it is no info file.
bool read_info(const FileHandle& info, const std::string& file, std::string& path,
               std::string& date) {
  FileHandle handle = open_private_file(info, file);
  if (!handle) return false;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(handle.native(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > 65536) return false;
  }
  bool in_group = false;
  bool found = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (!line.empty() && line.front() == '[') {
      in_group = line == "[Trash Info]";
    } else if (in_group && line.starts_with("Path=")) {
      found = trash_path_from_text(line.substr(5), path) && !path.empty();
    } else if (in_group && line.starts_with("DeletionDate=")) {
      date = std::string(line.substr(13));
    }
  }
  return found;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* trash_result_text(TrashResult result) {
  switch (result) {
    case TrashResult::done:
      return "Success";
    case TrashResult::no_trash:
      return "no trash on this file system";
    case TrashResult::name_taken:
      return "File exists";
    case TrashResult::changed:
      return "the file in the trash has changed";
    case TrashResult::not_in_trash:
      return "the file is no longer in the trash";
    case TrashResult::failed:
      break;
  }
  return last_error_text();
}

std::string home_trash() {
  const std::string data = data_home();
  return data.empty() ? std::string() : joined(data, "Trash");
}

void trash_forget() {
  TrashCache& held = cache();
  const std::lock_guard<std::mutex> guard(held.lock);
  held.trashes.clear();
  held.home.clear();
}

std::string trash_path_text(std::string_view path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
        c == '/') {
      text += c;
    } else {
      text += '%';
      text += digits[byte >> 4];
      text += digits[byte & 0x0F];
    }
  }
  return text;
}

bool trash_path_from_text(std::string_view text, std::string& path) {
  path.clear();
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      path += text[at];
      continue;
    }
    if (at + 2 >= text.size()) return false;
    const int high = hex_value(text[at + 1]);
    const int low = hex_value(text[at + 2]);
    if (high < 0 || low < 0) return false;
    path += static_cast<char>(high * 16 + low);
    at += 2;
  }
  return true;
}

TrashResult trash_file(std::string_view path, TrashEntry& entry, SystemStatus* trashed) {
  return trash_file(tree_place(path), entry, trashed);
}

TrashResult trash_file(const TreePlace& place, TrashEntry& entry, SystemStatus* trashed) {
  // The folder that holds the entry, and the entry's own name in it.
  if (place.error != 0) {
    fail(place.error);
    return TrashResult::failed;
  }
  FileHandle opened;
  int at = place.at();
  std::string name = place.name;
  if (!place.directory) {
    // A path outside the walked trees: its folder as the system resolves it.
    const std::string& whole = place.name;
    name = last_name(whole);
    opened = FileHandle(::open(parent_of(whole).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) {
      note_system_error();
      return TrashResult::failed;
    }
    at = opened.native();
  }
  if (name.empty() || name == "." || name == "..") {
    fail(EINVAL);
    return TrashResult::failed;
  }
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    fail_with_errno();
    return TrashResult::failed;
  }
  if (S_ISDIR(st.st_mode)) {
    fail(EISDIR);
    return TrashResult::failed;
  }
  if (!S_ISLNK(st.st_mode) && !owner_may_write(st)) {
    fail(EACCES);
    return TrashResult::failed;
  }
  const std::string folder = folder_path(at);
  if (folder.empty()) {
    fail(ENOENT);
    return TrashResult::failed;
  }
  const std::shared_ptr<OpenTrash> trash = find_trash(static_cast<uint64_t>(st.st_dev), folder);
  if (!trash) return TrashResult::no_trash;

  const std::string original = joined(folder, name);
  std::string recorded = original;
  const std::string below = trash->top == "/" ? "/" : trash->top + "/";
  if (!trash->top.empty() && original.starts_with(below)) {
    // Below a mount point's trash the path is relative to the mount point (a file reached
    // through another mount of the same file system keeps its absolute path).
    recorded = original.substr(below.size());
  }
  const std::string date = date_text(current_time());
  const std::string content =
      "[Trash Info]\nPath=" + trash_path_text(recorded) + "\nDeletionDate=" + date + "\n";

  for (unsigned attempt = 1; attempt < 100000; ++attempt) {
    const std::string candidate = candidate_name(name, attempt);
    const std::string info_name = candidate + std::string(info_suffix);
    FileHandle info(::openat(trash->info.native(), info_name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!info) {
      if (errno == EEXIST) continue;
      fail_with_errno();
      return TrashResult::failed;
    }
    struct stat taken {};
    const bool file_there =
        ::fstatat(trash->files.native(), candidate.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0;
    if (file_there || write_whole(info, content) != 0 || info.close() != 0) {
      const LastError error = last_error();
      ::unlinkat(trash->info.native(), info_name.c_str(), 0);
      if (file_there) continue;
      restore_last_error(error);
      return TrashResult::failed;
    }
    if (rename_at(at, name.c_str(), trash->files.native(), candidate.c_str(), nullptr, nullptr) != 0) {
      const LastError error = last_error();
      ::unlinkat(trash->info.native(), info_name.c_str(), 0);
      if (error_kind(error) == ErrorKind::exists) continue;
      restore_last_error(error);
      return error_kind(error) == ErrorKind::cross_device ? TrashResult::no_trash
                                                          : TrashResult::failed;
    }
    entry.trash = trash->path;
    entry.name = candidate;
    entry.original = original;
    entry.deleted = date;
    entry.has_file = true;
    if (trashed != nullptr) *trashed = from_stat(st);
    return TrashResult::done;
  }
  fail(EEXIST);
  return TrashResult::failed;
}

TrashResult trashed_status(const TrashEntry& entry, SystemStatus& status) {
  OpenTrash trash;
  if (!reopen_trash(entry.trash, trash)) return TrashResult::not_in_trash;
  if (folder_entry_status(trash.files, entry.name, status) != 0) {
    return last_error_kind() == ErrorKind::missing ? TrashResult::not_in_trash
                                                   : TrashResult::failed;
  }
  return TrashResult::done;
}

TrashResult restore_trashed(const TrashEntry& entry, std::string_view destination,
                            const SystemStatus* expected) {
  OpenTrash trash;
  if (entry.name.empty() || entry.name.find('/') != std::string::npos ||
      !reopen_trash(entry.trash, trash)) {
    return TrashResult::not_in_trash;
  }
  struct stat st {};
  if (::fstatat(trash.files.native(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    fail_with_errno();
    return errno == ENOENT ? TrashResult::not_in_trash : TrashResult::failed;
  }
  if (expected != nullptr && !same_identity(st, *expected)) return TrashResult::changed;
  TreePlace place = tree_place(destination);
  if (place.error != 0) {
    fail(place.error);
    return TrashResult::failed;
  }
  if (rename_at(trash.files.native(), entry.name.c_str(), place.at(), place.name.c_str(), nullptr,
                nullptr) != 0) {
    return last_error_kind() == ErrorKind::exists ? TrashResult::name_taken
                                                  : TrashResult::failed;
  }
  const std::string info_name = entry.name + std::string(info_suffix);
  ::unlinkat(trash.info.native(), info_name.c_str(), 0);
  return TrashResult::done;
}

int list_trash(std::string_view trash_path, std::vector<TrashEntry>& entries) {
  OpenTrash trash;
  if (!reopen_trash(std::string(trash_path), trash)) return fail(ENOENT);
  std::vector<std::string> names;
  if (folder_names(trash.info, names) != 0) return -1;
  for (const std::string& file : names) {
    if (file.size() <= info_suffix.size() || !file.ends_with(info_suffix)) continue;
    TrashEntry entry;
    std::string path;
    if (!read_info(trash.info, file, path, entry.deleted)) continue;
    entry.trash = trash.path;
    entry.name = file.substr(0, file.size() - info_suffix.size());
    entry.original = path[0] == '/' ? path : joined(trash.top, path);
    struct stat st {};
    entry.has_file =
        ::fstatat(trash.files.native(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    entries.push_back(std::move(entry));
  }
  return 0;
}

}  // namespace fcore
