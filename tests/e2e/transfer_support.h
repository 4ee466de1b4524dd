// Support for the end-to-end tests of fcopy and fmove: a directory on another file system,
// a small file system of its own, and a run that is interrupted in the middle of a copy.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/run_tool.h"
#include "support/copy_watch.h"

namespace e2e {

namespace fs = std::filesystem;

constexpr int64_t kOld = 1500000000;  // an older and a newer modification time
constexpr int64_t kNew = 1600000000;

// The warning of a copy or move (`verb`) into its own source tree.
inline std::string recursion_warning(const std::string& verb) {
  return "WARNING: You are going to " + verb + " recursively into yourself!\n"
         "         We don't support such foolish behaviour.\n\n"
         "         Use option '-r' or try another deal! Good bye.\n";
}

// Device and inode of a file.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// A time to the nanosecond.
struct NanoTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool operator==(const NanoTime&) const = default;
};

// A scratch directory on a file system other than the one of `other` (/dev/shm where it is
// one); `path()` is empty when there is none, and the directory is removed at the end.
class OtherFileSystemDir {
 public:
  explicit OtherFileSystemDir(const std::string& other);
  ~OtherFileSystemDir();
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;
  const std::string& path() const { return path_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::string path_;
  std::string why_not_;
};

// A small memory file system of `kilobytes` mounted at `path` (created if missing), unmounted
// at the end; `mounted()` is false where mounting is not permitted.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, unsigned kilobytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  // KB available, as the suite's disk-space check counts them.
  uint64_t free_kb() const;

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_not_;
};

struct InterruptedRun {
  bool caught_mid_copy = false;  // the signal went out while `watched` was incomplete
  int status = -1;               // exit status, or 128 + signal number
};

// Device and inode of a path (0 when it cannot be read).
inline FileId file_id(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

// Size in bytes, -1 when the file does not exist.
inline int64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Modification time with its nanoseconds.
inline NanoTime modify_time(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {-1, -1};
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

inline void set_modify_time(const std::string& path, NanoTime time) {
  const timespec times[2] = {{time.seconds, time.nanoseconds}, {time.seconds, time.nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

// A file of `size` bytes of data (no holes) that ends with `tail`.
inline void make_dense(const std::string& path, uint64_t size, const std::string& tail) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const std::string block(1 << 20, 'd');
  bool ok = true;
  for (uint64_t done = 0; ok && done < size - tail.size();) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - tail.size() - done));
    ok = write(fd, block.data(), n) == static_cast<ssize_t>(n);
    done += n;
  }
  ok = ok && write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
  close(fd);
  if (!ok) throw std::runtime_error("cannot fill " + path);
}

// A sparse file of `size` bytes that ends with `tail`.
inline void make_sparse(const std::string& path, uint64_t size, const std::string& tail) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                  pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())) ==
                      static_cast<ssize_t>(tail.size());
  close(fd);
  if (!ok) throw std::runtime_error("cannot fill " + path);
}

// The last `count` bytes of a file.
inline std::string file_tail(const std::string& path, size_t count) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  std::string text(count, '\0');
  struct stat st;
  fstat(fd, &st);
  const off_t at = st.st_size > static_cast<off_t>(count) ? st.st_size - static_cast<off_t>(count) : 0;
  const ssize_t n = pread(fd, text.data(), count, at);
  close(fd);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// Names of the entries of a directory, sorted, with a "/" after each directory; entries of
// subdirectories follow as "sub/name".
inline std::vector<std::string> tree_of(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    std::string name = fs::relative(it->path(), path).string();
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline OtherFileSystemDir::OtherFileSystemDir(const std::string& other) {
  struct stat shm;
  struct stat here;
  if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode)) {
    why_not_ = "no /dev/shm on this machine";
    return;
  }
  if (stat(other.c_str(), &here) != 0 || here.st_dev == shm.st_dev) {
    why_not_ = "/dev/shm is on the same file system as the scratch directory";
    return;
  }
  path_ = test_support::make_scratch_directory("/dev/shm");
  if (path_.empty()) why_not_ = std::string("cannot make a directory in /dev/shm: ") + std::strerror(errno);
}

inline OtherFileSystemDir::~OtherFileSystemDir() {
  if (!path_.empty()) test_support::remove_tree(path_);
}

inline SmallFileSystem::SmallFileSystem(const std::string& path, unsigned kilobytes) : path_(path) {
  fs::create_directories(path);
  const std::string data = "size=" + std::to_string(kilobytes) + "k";
  if (mount("tmpfs", path.c_str(), "tmpfs", 0, data.c_str()) != 0) {
    why_not_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

inline SmallFileSystem::~SmallFileSystem() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

inline uint64_t SmallFileSystem::free_kb() const {
  struct statvfs figures;
  if (statvfs(path_.c_str(), &figures) != 0) return 0;
  return figures.f_bavail * figures.f_frsize / 1024;
}

// Bytes available on the file system of `path`.
inline uint64_t available_bytes(const std::string& path) {
  struct statvfs figures;
  if (statvfs(path.c_str(), &figures) != 0) return 0;
  return figures.f_bavail * figures.f_frsize;
}

// Spawn attributes that give a program the usual handling of the signals, whatever the test
// runner ignores or blocks; with `own_group`, a process group of its own, as a shell started
// on a terminal has. The caller destroys them.
inline void usual_signals(posix_spawnattr_t& attributes, bool own_group) {
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t stopping;
  sigemptyset(&none);
  sigemptyset(&stopping);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stopping);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_group) {
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);
}

// Starts `tool` with `args` in `cwd` with no input and no output (or its standard output into
// the file `output`, its standard error into `error_output`), the signals at their usual handling whatever the test runner ignores or
// blocks. Returns its process id.
inline pid_t start_silent(const std::string& tool, const std::vector<std::string>& args,
                          const std::string& cwd,
                          const std::map<std::string, std::string>& environment = {},
                          const std::string& output = "/dev/null",
                          const std::string& error_output = "/dev/null") {
  ProgramCall call(tool, args, environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, error_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attributes;
  usual_signals(attributes, false);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, call.program().c_str(), &actions, &attributes, call.argv(), call.envp());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("cannot start " + call.program());
  return pid;
}

// Starts `tool` in `cwd` as `start_silent` does, sends `signal_number` after `delay_us`
// microseconds and waits for it. Returns the exit status (or 128 + signal).
inline int run_killed(const std::string& tool, const std::vector<std::string>& args,
                      const std::string& cwd, unsigned delay_us, int signal_number,
                      const std::map<std::string, std::string>& environment = {},
                      const std::string& output = "/dev/null",
                      const std::string& error_output = "/dev/null") {
  const pid_t pid = start_silent(tool, args, cwd, environment, output, error_output);
  usleep(delay_us);
  kill(pid, signal_number);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `tool` with `args` in `cwd`, holding it stopped in short slices, and sends
// `signal_number` as soon as it is writing the copy that is to become `watched` (an absolute
// path): a file in that directory without its name yet, with fewer than `full_size` bytes.
inline InterruptedRun run_interrupted(const std::string& tool,
                                      const std::vector<std::string>& args, const std::string& cwd,
                                      const std::string& watched, int64_t full_size,
                                      int signal_number) {
  const pid_t pid = start_silent(tool, args, cwd);

  InterruptedRun run;
  int status = 0;
  for (;;) {
    usleep(300);
    kill(pid, SIGSTOP);
    if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) break;
    if (test_support::copy_in_progress(pid, watched.substr(0, watched.rfind('/')), full_size)) {
      run.caught_mid_copy = true;
      kill(pid, signal_number);
      kill(pid, SIGCONT);
      waitpid(pid, &status, 0);
      break;
    }
    kill(pid, SIGCONT);
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace e2e
