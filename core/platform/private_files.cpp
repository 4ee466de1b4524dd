/*
 * Opens a folder by path once, checks it through the open handle, and reaches what is inside it
 * relative to that handle. `open_private_folder` therefore comes first, and its result is passed
 * to the calls that make, read, list or delete entries. Failures set the calling thread's last
 * error and come back as a closed handle or -1. No state is kept here between calls.
 */
#include "core/platform/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/platform/file_calls.h"

namespace fcore {

using namespace file_calls;

namespace {

// Makes every missing level of `path` with mode 0700; a level that is there is left as it is.
void make_levels(const std::string& path) {
  // The search starts after the root slash, so "/a/b" makes "/a" and then, with no slash left,
  // "/a/b" itself.
  for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
    const std::string level = slash == std::string::npos ? path : path.substr(0, slash);
    if (!level.empty()) ::mkdir(level.c_str(), 0700);
    if (slash == std::string::npos) break;
  }
}

}  // namespace

FileHandle open_private_folder(std::string_view path, bool create) {
  std::string text(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty() || text[0] != '/') {
    fail(ENOENT);
    return FileHandle();
  }
  if (create) make_levels(text);
  FileHandle folder(::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    // A link at the folder's own level is no folder of the suite's.
    fail(errno == ELOOP || errno == ENOTDIR ? ENOENT : errno);
    return FileHandle();
  }
  struct stat st {};
  // Owner and mode are read from the open handle, so they belong to the folder that was opened,
  // whatever the path names by now.
  if (::fstat(folder.native(), &st) != 0) {
    fail_with_errno();
    return FileHandle();
  }
  if (st.st_uid != ::getuid()) {
    fail(EACCES);
    return FileHandle();
  }
  // Mode 0750 leaves 050 under the mask and is narrowed; 0700 leaves 0 and skips the call.
  if ((st.st_mode & 077) != 0 && ::fchmod(folder.native(), 0700) != 0) {
    fail_with_errno();
    return FileHandle();
  }
  return folder;
}

FileHandle create_private_file(const FileHandle& folder, const std::string& name) {
  FileHandle file(::openat(folder.native(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                           0600));
  if (!file) fail_with_errno();
  return file;
}

FileHandle open_private_file(const FileHandle& folder, const std::string& name) {
  // With O_NONBLOCK, opening a pipe that has no writer returns at once, so the type check below
  // can refuse it.
  FileHandle file(::openat(folder.native(), name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    fail_with_errno();
    return FileHandle();
  }
  struct stat st {};
  if (::fstat(file.native(), &st) != 0) {
    fail_with_errno();
    return FileHandle();
  }
  if (!S_ISREG(st.st_mode)) {
    fail(not_regular_code(st));
    return FileHandle();
  }
  return file;
}

int write_whole(const FileHandle& file, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(file.native(), data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail_with_errno();
    }
    // Without this, a write that takes nothing would repeat forever.
    if (written == 0) return fail(ENOSPC);
    data.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

int folder_names(const FileHandle& folder, std::vector<std::string>& names) {
  // `closedir` closes the descriptor it was given, so the listing gets one of its own, with its
  // own read position; `folder` stays open.
  const int copy = ::openat(folder.native(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return fail_with_errno();
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    const int error = errno;
    ::close(copy);
    return fail(error);
  }
  // `readdir` returns null at the end and on failure alike; only errno tells them apart.
  errno = 0;
  while (const struct dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  // Names read before a failure stay in `names`, which is appended to and never cleared.
  const int error = errno;
  ::closedir(listing);
  return error != 0 ? fail(error) : 0;
}

int folder_entry_status(const FileHandle& folder, const std::string& name, SystemStatus& status) {
  struct stat st {};
  if (::fstatat(folder.native(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail_with_errno();
  }
  status = from_stat(st);
  return 0;
}

int remove_folder_entry(const FileHandle& folder, const std::string& name) {
  // Without AT_REMOVEDIR a subfolder is refused.
  if (::unlinkat(folder.native(), name.c_str(), 0) != 0) return fail_with_errno();
  return 0;
}

}  // namespace fcore
