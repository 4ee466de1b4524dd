// A real FUSE file system for tests, with no network and no SSH daemon: sshfs in passive mode
// speaks SFTP over a socket pair with a local sftp-server that serves a scratch directory.
// Where sshfs, an sftp server or FUSE is missing, or the system refuses the mount, the mount
// is not available and says why, so that a test can skip.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace test_support {

// Whatever a test keeps open on the mount is to be closed before the mount goes.
class SftpMount {
 public:
  // Mounts the directory `served` on the empty directory `mount_point`.
  SftpMount(const std::string& served, const std::string& mount_point) : point_(mount_point) {
    const std::string server = sftp_server();
    if (server.empty()) {
      why_not_ = "no sftp-server found";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = "no /dev/fuse";
      return;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      why_not_ = "no socket pair";
      return;
    }
    server_ = spawn_on(pair[0], {server, "-d", served});
    client_ = spawn_on(pair[1], {"sshfs", "-f", "-o", "passive", ":" + served, mount_point});
    close(pair[0]);
    close(pair[1]);
    for (int wait = 0; wait < 100 && client_ > 0; ++wait) {
      struct statfs figures {};
      if (statfs(mount_point.c_str(), &figures) == 0 && figures.f_type == fuse_kind) {
        mounted_ = true;
        return;
      }
      int status = 0;
      if (waitpid(client_, &status, WNOHANG) == client_) {
        client_ = -1;
        break;
      }
      usleep(50000);
    }
    why_not_ = "sshfs did not mount";
  }

  ~SftpMount() {
    if (mounted_) {
      const pid_t unmount = spawn_on(-1, {"fusermount3", "-u", point_});
      int status = 0;
      if (unmount <= 0 || waitpid(unmount, &status, 0) != unmount || status != 0) {
        // Still in use (a descriptor a test kept): detached now, gone once it is closed.
        const pid_t lazy = spawn_on(-1, {"fusermount3", "-u", "-z", point_});
        if (lazy > 0) waitpid(lazy, &status, 0);
      }
    }
    for (pid_t child : {client_, server_}) {
      if (child <= 0) continue;
      int status = 0;
      // Each ends once the mount is gone (the server at the end of its input).
      for (int wait = 0; wait < 100; ++wait) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (wait == 99) {
          kill(child, SIGKILL);
          waitpid(child, &status, 0);
        }
        usleep(50000);
      }
    }
  }

  SftpMount(const SftpMount&) = delete;
  SftpMount& operator=(const SftpMount&) = delete;

  bool available() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

  // The number `statfs` gives a FUSE file system.
  static constexpr long fuse_kind = 0x65735546;

 private:
  static std::string sftp_server() {
    for (const char* candidate :
         {"/usr/lib/openssh/sftp-server", "/usr/libexec/openssh/sftp-server",
          "/usr/libexec/sftp-server", "/usr/lib/ssh/sftp-server"}) {
      if (access(candidate, X_OK) == 0) return candidate;
    }
    return {};
  }

  // Starts `words` with standard input and output on `socket` (when not -1) and standard
  // error silenced; the process id, or -1.
  static pid_t spawn_on(int socket, const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (socket >= 0) {
      posix_spawn_file_actions_adddup2(&actions, socket, 0);
      posix_spawn_file_actions_adddup2(&actions, socket, 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::string point_;
  std::string why_not_;
  pid_t server_ = -1;
  pid_t client_ = -1;
  bool mounted_ = false;
};

}  // namespace test_support
