#include "core/platform/hidden_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace fcore {

namespace {

// The longest start of a name that a hidden name keeps.
constexpr size_t hidden_name_start_max = 200;
constexpr std::string_view hidden_suffix = ".part";
// Decimal digits of a process number at most.
constexpr size_t pid_digits_max = 10;

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// Reads a hidden name ".NAME.PID-N.part": the start of the name it stands beside and the
// process that made it. False for any other name.
bool read_hidden_name(std::string_view hidden, std::string_view& start, pid_t& pid) {
  if (hidden.size() <= 1 + hidden_suffix.size() || hidden.front() != '.' ||
      hidden.substr(hidden.size() - hidden_suffix.size()) != hidden_suffix) {
    return false;
  }
  const std::string_view body = hidden.substr(1, hidden.size() - 1 - hidden_suffix.size());
  const size_t dash = body.rfind('-');
  if (dash == std::string_view::npos || !all_digits(body.substr(dash + 1))) return false;
  const size_t dot = body.rfind('.', dash);
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view digits = body.substr(dot + 1, dash - dot - 1);
  if (!all_digits(digits) || digits.size() > pid_digits_max) return false;
  uint64_t number = 0;
  for (const char ch : digits) number = number * 10 + static_cast<uint64_t>(ch - '0');
  if (number == 0 || number > static_cast<uint64_t>(INT32_MAX)) return false;
  start = body.substr(0, dot);
  pid = static_cast<pid_t>(number);
  return true;
}

// Whether no process `pid` runs any more. A number that some process has taken again
// counts as running: its names stay.
bool process_gone(pid_t pid) {
  if (pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A leftover found in a directory: its name and the start of the name it stood beside.
struct Leftover {
  std::string hidden;
  std::string start;
};

// The directories whose names were read, by device and inode, with the leftovers not yet
// removed.
struct LeftoverState {
  std::mutex lock;  // a second copier thread commits copies too
  std::map<std::pair<uint64_t, uint64_t>, std::vector<Leftover>> directories;
};

LeftoverState& state() {
  static LeftoverState leftovers;
  return leftovers;
}

// The leftovers of processes now gone among the names of the directory `dir_fd`.
std::vector<Leftover> find_leftovers(int dir_fd) {
  std::vector<Leftover> found;
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return found;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return found;
  }
  while (const dirent* item = ::readdir(dir)) {
    std::string_view start;
    pid_t pid = 0;
    if (read_hidden_name(item->d_name, start, pid) && process_gone(pid)) {
      found.push_back({item->d_name, std::string(start)});
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::string hidden_name_beside(const std::string& path) {
  static unsigned long serial = 0;
  std::string name = name_of(path);
  if (name.size() > hidden_name_start_max) {
    name.resize(hidden_name_start_max);
  }
  std::string hidden = directory_of(path);
  if (hidden != "/") {
    hidden.push_back('/');
  }
  hidden += "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(++serial) +
            std::string(hidden_suffix);
  return hidden;
}

void remove_leftover_parts(int at, const std::string& path) {
  const int saved_errno = errno;
  const size_t slash = path.rfind('/');
  int dir_fd = at;
  int opened = -1;
  if (slash != std::string::npos) {
    opened = ::openat(at, directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    dir_fd = opened;
  }
  struct stat directory {};
  if (dir_fd >= 0 || dir_fd == AT_FDCWD) {
    if (::fstatat(dir_fd, ".", &directory, 0) == 0) {
      std::string start = name_of(path);
      if (start.size() > hidden_name_start_max) start.resize(hidden_name_start_max);
      LeftoverState& leftovers = state();
      const std::lock_guard<std::mutex> guard(leftovers.lock);
      const std::pair<uint64_t, uint64_t> key{static_cast<uint64_t>(directory.st_dev),
                                              static_cast<uint64_t>(directory.st_ino)};
      auto listed = leftovers.directories.find(key);
      if (listed == leftovers.directories.end()) {
        listed = leftovers.directories.emplace(key, find_leftovers(dir_fd)).first;
      }
      std::erase_if(listed->second, [&](const Leftover& leftover) {
        if (leftover.start != start) return false;
        // Only what a copy leaves: a file or a link, never a directory.
        struct stat status {};
        if (::fstatat(dir_fd, leftover.hidden.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) {
          ::unlinkat(dir_fd, leftover.hidden.c_str(), 0);
        }
        return true;
      });
    }
  }
  if (opened >= 0) ::close(opened);
  errno = saved_errno;
}

}  // namespace fcore
