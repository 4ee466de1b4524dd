// Watching a copy from outside: whether a process is writing a copy that has not taken its
// name yet, so that tests can interrupt it in the middle.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace test_support {

// True when process `pid` has a file open in `directory` (an absolute path) that is a copy in
// progress: a file without a name there (shown as "#inode (deleted)") or under a hidden
// temporary name, holding fewer than `full_size` bytes.
inline bool copy_in_progress(pid_t pid, const std::string& directory, int64_t full_size) {
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(descriptors.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* item = readdir(dir)) {
    const std::string link = descriptors + "/" + item->d_name;
    char target[4096];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string text(target, static_cast<size_t>(length));
    if (text.compare(0, directory.size() + 1, directory + "/") != 0) continue;
    const std::string name = text.substr(directory.size() + 1);
    const bool unnamed = name.front() == '#' && name.find(" (deleted)") != std::string::npos;
    const bool hidden = name.front() == '.' && name.find(".part") != std::string::npos;
    struct stat st;
    if ((unnamed || hidden) && stat(link.c_str(), &st) == 0 && st.st_size < full_size) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace test_support
