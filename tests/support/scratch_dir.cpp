/*
 * Makes, fills, inspects and removes temporary directories for tests, and switches the current
 * directory for a scope. A scratch object owns one directory from construction to destruction, and
 * its file methods resolve their argument below that path. Setup failures throw, while queries
 * answer with a fallback value and cleanup ignores errors.
 */
#include "tests/support/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace test_support {

namespace {

// Removes `name` in the directory `parent_fd` with everything below it.
void remove_below(int parent_fd, const char* name) {
  struct stat st;
  // Links are not followed, so a link is itself unlinked below and its target stays untouched.
  if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    unlinkat(parent_fd, name, 0);
    return;
  }
  // A test may leave a directory read-only or unreadable; its owner can always open it up.
  if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmodat(parent_fd, name, (st.st_mode & 07777) | S_IRWXU, 0);
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // On success the stream owns fd and closedir closes it; only a failed fdopendir leaves it to
    // close here.
    if (DIR* dir = fdopendir(fd)) {
      std::vector<std::string> names;
      // Names are gathered first because deleting entries during readdir could disturb the
      // listing.
      while (const dirent* item = readdir(dir)) {
        const std::string child = item->d_name;
        if (child != "." && child != "..") names.push_back(child);
      }
      // Each child is one name relative to the open directory, so no path grows with depth.
      for (const std::string& child : names) remove_below(dirfd(dir), child.c_str());
      closedir(dir);
    } else {
      close(fd);
    }
  }
  unlinkat(parent_fd, name, AT_REMOVEDIR);
}

}  // namespace

std::string make_scratch_directory(const std::string& parent) {
  // mkdtemp overwrites the six X characters in place, so pattern then holds the real path.
  std::string pattern = parent + "/fsuite-XXXXXX";
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void remove_tree(const std::string& path) { remove_below(AT_FDCWD, path.c_str()); }

ScratchDir::ScratchDir() : ScratchDir(std::string()) {}

ScratchDir::ScratchDir(const std::string& parent)
    : path_(make_scratch_directory(parent.empty() ? fs::temp_directory_path().string() : parent)) {
  if (path_.empty()) throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() { remove_tree(path_); }

void ScratchDir::write(const std::string& relative, const std::string& content) const {
  const fs::path file = fs::path(path_) / relative;
  fs::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream << content;
  if (!stream) throw std::runtime_error("cannot write " + file.string());
}

void ScratchDir::write(const std::string& relative, const std::string& content, int64_t mtime) const {
  // The content goes first, since writing afterwards would replace the modification time.
  write(relative, content);
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  if (utimensat(AT_FDCWD, (path_ + "/" + relative).c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the times of " + relative);
  }
}

void ScratchDir::mkdir(const std::string& relative) const {
  fs::create_directories(fs::path(path_) / relative);
}

std::string ScratchDir::read(const std::string& relative) const {
  // A missing file reads as "", just like an empty one.
  std::ifstream stream(fs::path(path_) / relative, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

bool ScratchDir::exists(const std::string& relative) const {
  struct stat st;
  return lstat((path_ + "/" + relative).c_str(), &st) == 0;
}

int64_t ScratchDir::mtime(const std::string& relative) const {
  struct stat st;
  if (stat((path_ + "/" + relative).c_str(), &st) != 0) return -1;
  return st.st_mtim.tv_sec;
}

unsigned ScratchDir::mode(const std::string& relative) const {
  struct stat st;
  if (stat((path_ + "/" + relative).c_str(), &st) != 0) return 0;
  // Drops the file type bits: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

CurrentDirectory::CurrentDirectory(const std::string& path) : previous_(fs::current_path().string()) {
  fs::current_path(path);
}

CurrentDirectory::~CurrentDirectory() {
  // With an error code nothing is thrown from the destructor if the earlier directory is gone.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace test_support
