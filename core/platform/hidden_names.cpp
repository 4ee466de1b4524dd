#include "core/platform/hidden_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace fcore {

namespace {

// The longest start of a name that a hidden name keeps: with the mark it stays well within
// the name limit of 255 bytes.
constexpr size_t hidden_name_start_max = 200;
constexpr std::string_view mark = ".fsuite-";
constexpr std::string_view hidden_suffix = ".part";
constexpr size_t token_digits = 16;

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string start_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string start = slash == std::string::npos ? path : path.substr(slash + 1);
  if (start.size() > hidden_name_start_max) start.resize(hidden_name_start_max);
  return start;
}

// Mixes the bits of a number well (the finaliser of splitmix64).
uint64_t mix(uint64_t value) {
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

// The process's secret from which its tokens come: random bits from the system, drawn once.
// Where the system gives none, the time, the process and an address stand in for them.
uint64_t token_key() {
  static const uint64_t key = [] {
    uint64_t drawn = 0;
    if (::getrandom(&drawn, sizeof drawn, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof drawn)) {
      return drawn;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return mix(static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
               (static_cast<uint64_t>(::getpid()) << 40) ^ reinterpret_cast<uintptr_t>(&drawn));
  }();
  return key;
}

// A fresh token: each call of the process gets another one, and none can be told in advance
// without the process's secret.
std::string next_token() {
  static std::atomic<uint64_t> serial{0};
  const uint64_t number = mix(token_key() + 0x9e3779b97f4a7c15ULL * ++serial);
  static constexpr char digits[] = "0123456789abcdef";
  std::string token(token_digits, '0');
  for (size_t i = 0; i < token_digits; ++i) {
    token[token_digits - 1 - i] = digits[(number >> (4 * i)) & 0xF];
  }
  return token;
}

bool is_token(std::string_view text) {
  if (text.size() != token_digits) return false;
  for (const char ch : text) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

// Reads a hidden name ".START.fsuite-TOKEN.part": the start of the name it stands beside.
// False for any other name.
bool read_marked_name(std::string_view name, std::string_view& start) {
  const size_t tail = mark.size() + token_digits + hidden_suffix.size();
  // A dot, a start of one character at least, the mark, the token and the suffix.
  if (name.size() < 2 + tail || name.front() != '.') return false;
  const std::string_view end = name.substr(name.size() - tail);
  if (end.substr(0, mark.size()) != mark || !is_token(end.substr(mark.size(), token_digits)) ||
      end.substr(mark.size() + token_digits) != hidden_suffix) {
    return false;
  }
  start = name.substr(1, name.size() - 1 - tail);
  return true;
}

// The leftovers found in a directory: their names and the start of the name each stood
// beside.
struct Leftover {
  std::string hidden;
  std::string start;
};

// The directories whose names were read, by device and inode, with the leftovers not yet
// tried.
struct LeftoverState {
  std::mutex lock;  // a second copier thread commits copies too
  std::map<std::pair<uint64_t, uint64_t>, std::vector<Leftover>> directories;
};

LeftoverState& state() {
  static LeftoverState leftovers;
  return leftovers;
}

// The names with the suite's mark among the names of the directory `dir_fd`.
std::vector<Leftover> find_marked_names(int dir_fd) {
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
    if (read_marked_name(item->d_name, start)) {
      found.push_back({item->d_name, std::string(start)});
    }
  }
  ::closedir(dir);
  return found;
}

// Whether a status is that of a file a copy of this user may have left: a regular file with
// one name, of this user, writable by its owner.
bool may_be_left_by_a_copy(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid() &&
         (status.st_mode & S_IWUSR) != 0;
}

// Removes the marked name `hidden` of the directory `dir_fd` when it is a leftover: a file a
// copy may have left, that no running copy holds. The file is looked at before it is
// opened (no device or FIFO is ever opened) and opened without following a link; its lock is
// tried without waiting, and the name must still lead to the locked file when it goes.
void remove_if_left(int dir_fd, const std::string& hidden) {
  struct stat named {};
  if (::fstatat(dir_fd, hidden.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !may_be_left_by_a_copy(named)) {
    return;
  }
  const int fd = ::openat(dir_fd, hidden.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && may_be_left_by_a_copy(opened) &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat again {};
    if (::fstatat(dir_fd, hidden.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0 &&
        again.st_dev == opened.st_dev && again.st_ino == opened.st_ino) {
      ::unlinkat(dir_fd, hidden.c_str(), 0);
    }
  }
  ::close(fd);
}

}  // namespace

std::string hidden_name_beside(const std::string& path) {
  std::string hidden = directory_of(path);
  if (hidden == ".") {
    hidden.clear();
  } else if (hidden != "/") {
    hidden.push_back('/');
  }
  hidden += "." + start_of(path) + std::string(mark) + next_token() + std::string(hidden_suffix);
  return hidden;
}

bool is_marked_hidden_name(const std::string& name, const std::string& start) {
  std::string_view found;
  return read_marked_name(name, found) && found == start_of(start);
}

int lock_hidden_file(int descriptor) {
  while (::flock(descriptor, LOCK_EX) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

int create_hidden_file(int at, const std::string& path, unsigned mode, std::string& hidden) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    hidden = hidden_name_beside(path);
    // Made without permission bits, the file is no leftover to anyone until it is locked.
    const int fd =
        ::openat(at, hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (lock_hidden_file(fd) != 0 ||
        ::fchmod(fd, static_cast<mode_t>((mode | S_IWUSR) & 0777)) != 0) {
      const int cause = errno;
      ::unlinkat(at, hidden.c_str(), 0);
      ::close(fd);
      errno = cause;
      return -1;
    }
    return fd;
  }
  errno = EEXIST;
  return -1;
}

void remove_leftover_parts(int at, const std::string& path, TreeDirectory* held) {
  const int saved_errno = errno;
  const size_t slash = path.rfind('/');
  int dir_fd = at;
  int opened = -1;
  std::pair<uint64_t, uint64_t> key{0, 0};
  bool known = false;
  if (slash != std::string::npos) {
    opened = ::openat(at, directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    dir_fd = opened;
  } else if (held != nullptr) {
    // A directory the run made holds no leftovers of an earlier run: its names are not read.
    if (held->made_by_run) {
      errno = saved_errno;
      return;
    }
    // The open directory knows which directory it is: no status call for each copy.
    known = tree_directory_identity(*held, key.first, key.second);
  }
  struct stat directory {};
  if (!known && (dir_fd >= 0 || dir_fd == AT_FDCWD) && ::fstatat(dir_fd, ".", &directory, 0) == 0) {
    key = {static_cast<uint64_t>(directory.st_dev), static_cast<uint64_t>(directory.st_ino)};
    known = true;
  }
  if (known) {
    const std::string start = start_of(path);
    LeftoverState& leftovers = state();
    const std::lock_guard<std::mutex> guard(leftovers.lock);
    auto listed = leftovers.directories.find(key);
    if (listed == leftovers.directories.end()) {
      listed = leftovers.directories.emplace(key, find_marked_names(dir_fd)).first;
    }
    std::erase_if(listed->second, [&](const Leftover& leftover) {
      if (leftover.start != start) return false;
      remove_if_left(dir_fd, leftover.hidden);
      return true;
    });
  }
  if (opened >= 0) ::close(opened);
  errno = saved_errno;
}

}  // namespace fcore
