#include "core/platform/drives.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <span>

#include "core/platform/system_path.h"

namespace fcore {

namespace {

// The text of the directory that encloses `path`, found by dropping its last component;
// empty above "/" and above ".".
std::string enclosing_text(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path == "/" || path == "." || path.empty()) return {};
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  path.resize(slash);
  return path;
}

bool directory_status(const std::string& path, struct stat& status) {
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The first directory on the way up from `path` (itself included) that exists, as the
// system sees the text; empty when none does.
std::string first_existing(std::string candidate, struct stat& status) {
  if (candidate.empty()) candidate.push_back('.');
  while (!candidate.empty()) {
    if (directory_status(candidate, status)) return candidate;
    candidate = enclosing_text(candidate);
  }
  return {};
}

// Whether the file system that holds `path` (or the first existing directory above it) is
// of one of `kinds` (the magic numbers of statfs).
bool file_system_among(std::string_view path, std::span<const long> kinds) {
  struct stat status;
  const std::string directory = first_existing(system_path(path), status);
  struct statfs figures;
  if (directory.empty() || statfs(directory.c_str(), &figures) != 0) return false;
  return std::find(kinds.begin(), kinds.end(), static_cast<long>(figures.f_type)) != kinds.end();
}

}  // namespace

std::string drive_directory(std::string_view path) {
  struct stat status;
  return first_existing(system_path(path), status);
}

bool copy_threads_pay(std::string_view path) {
  // The kinds of file system on which a second copier thread was measured to shorten a
  // copy of many small files (by about a third on both); elsewhere it was not measured.
  constexpr long paying_kinds[] = {
      0xEF53,      // ext2, ext3, ext4
      0x01021994,  // tmpfs
  };
  return file_system_among(path, paying_kinds);
}

bool drive_in_memory(std::string_view path) {
  constexpr long memory_kinds[] = {
      0x01021994,  // tmpfs
      static_cast<long>(0x858458f6),  // ramfs
  };
  return file_system_among(path, memory_kinds);
}

namespace {

// The kinds of file system (the numbers of `statfs`'s f_type) whose calls wait for a server.
constexpr uint64_t network_kinds[] = {
    0x65735546,  // FUSE, fuseblk: sshfs, GlusterFS, ceph-fuse, MooseFS, s3fs and the like
    0x6969,      // NFS
    0x517B,      // SMB
    0xFE534D42,  // SMB2
    0xFF534D42,  // CIFS
    0x00C36400,  // Ceph
    0x01021997,  // 9P (v9fs)
    0x5346414F,  // AFS (OpenAFS)
    0x6B414653,  // AFS (kAFS)
    0x0BD00BD0,  // Lustre
    0x01161970,  // GFS2
    0x7461636F,  // OCFS2
    0x73757245,  // Coda
    0x564C,      // NCP
    0x47504653,  // GPFS (Spectrum Scale)
    0x19830326,  // BeeGFS
    0x20030528,  // OrangeFS (PVFS2)
    0xAAD7AAEA,  // PanFS
};

}  // namespace

FileSystemWait file_system_wait_of_kind(uint64_t kind) {
  return std::find(std::begin(network_kinds), std::end(network_kinds), kind) !=
                 std::end(network_kinds)
             ? FileSystemWait::network
             : FileSystemWait::local;
}

FileSystemWait file_system_wait(std::string_view path) {
  struct stat status;
  const std::string directory = first_existing(system_path(path), status);
  struct statfs figures;
  if (directory.empty() || statfs(directory.c_str(), &figures) != 0) {
    return FileSystemWait::unknown;
  }
  // The number is a signed word on some systems: its low 32 bits are the kind.
  return file_system_wait_of_kind(static_cast<uint64_t>(figures.f_type) & 0xFFFFFFFFu);
}

FileSystemWait file_system_wait_of(int descriptor) {
  struct statfs figures;
  if (descriptor < 0 || fstatfs(descriptor, &figures) != 0) return FileSystemWait::unknown;
  return file_system_wait_of_kind(static_cast<uint64_t>(figures.f_type) & 0xFFFFFFFFu);
}

bool disk_free_space(std::string_view path, DriveSpace& space) {
  space = DriveSpace{};
  struct statvfs figures;
  std::string directory = system_path(path);
  // The common case, an existing directory, needs one call; the final "/" keeps the query
  // from answering for anything but a directory.
  if (directory.back() != '/') directory.push_back('/');
  bool known = statvfs(directory.c_str(), &figures) == 0;
  if (!known) {
    struct stat status;
    // An existing directory that refuses the query hands it on to the next one up.
    for (std::string candidate = first_existing(system_path(path), status);
         !known && !candidate.empty();
         candidate = first_existing(enclosing_text(candidate), status)) {
      known = statvfs(candidate.c_str(), &figures) == 0;
    }
    if (!known) return false;
  }
  space.cluster_bytes = figures.f_frsize != 0 ? figures.f_frsize : figures.f_bsize;
  space.free_clusters = figures.f_bavail;
  space.total_clusters = figures.f_blocks;
  return true;
}

namespace {

// The last query that `recent_disk_space` made, and what was claimed since.
struct KeptSpace {
  std::string path;
  DriveSpace space;
  int64_t taken_ns = 0;
  bool valid = false;
};
KeptSpace kept_space;

constexpr int64_t kept_space_ns = 1000000000;

// Bytes held for copies in flight (`hold_disk_space`).
std::atomic<uint64_t> held_bytes{0};

// The cluster size a hold is counted in before any query has told the real one.
constexpr uint64_t usual_cluster = 4096;

int64_t monotonic_ns() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint64_t clusters_for(uint64_t bytes, uint64_t cluster_bytes) {
  if (cluster_bytes == 0 || bytes == 0) return 0;
  return (bytes - 1) / cluster_bytes + 1;
}

}  // namespace

bool recent_disk_space(std::string_view path, uint64_t needed_bytes, DriveSpace& space) {
  const int64_t now = monotonic_ns();
  if (kept_space.valid && kept_space.path == path && now - kept_space.taken_ns < kept_space_ns &&
      kept_space.space.free_clusters >=
          clusters_for(needed_bytes, kept_space.space.cluster_bytes)) {
    space = kept_space.space;
    return true;
  }
  kept_space.valid = disk_free_space(path, kept_space.space);
  kept_space.path.assign(path);
  kept_space.taken_ns = now;
  // What copies in flight will still write is not free, though the system counts it so.
  const uint64_t held = held_bytes.load(std::memory_order_acquire);
  if (kept_space.valid && held > 0) {
    const uint64_t clusters = clusters_for(held, kept_space.space.cluster_bytes);
    kept_space.space.free_clusters -= std::min(clusters, kept_space.space.free_clusters);
  }
  space = kept_space.space;
  return kept_space.valid;
}

void claim_disk_space(std::string_view path, uint64_t bytes) {
  if (!kept_space.valid || kept_space.path != path) return;
  const uint64_t clusters = clusters_for(bytes, kept_space.space.cluster_bytes);
  kept_space.space.free_clusters -= std::min(clusters, kept_space.space.free_clusters);
}

uint64_t hold_disk_space(std::string_view path, uint64_t bytes) {
  const uint64_t unit = kept_space.valid && kept_space.path == path &&
                                kept_space.space.cluster_bytes != 0
                            ? kept_space.space.cluster_bytes
                            : usual_cluster;
  const uint64_t held = clusters_for(bytes, unit) * unit;
  held_bytes.fetch_add(held, std::memory_order_acq_rel);
  return held;
}

void release_disk_space(uint64_t held) { held_bytes.fetch_sub(held, std::memory_order_acq_rel); }

void forget_disk_space() { kept_space.valid = false; }

bool same_file_system(std::string_view first, std::string_view second) {
  struct stat first_status;
  struct stat second_status;
  if (first_existing(system_path(first), first_status).empty()) return false;
  if (first_existing(system_path(second), second_status).empty()) return false;
  return first_status.st_dev == second_status.st_dev;
}

std::string mount_point(std::string_view path) {
  struct stat status;
  const std::string directory = first_existing(system_path(path), status);
  if (directory.empty()) return std::string(path);
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(directory.c_str(), nullptr),
                                                             &std::free);
  if (!resolved) return directory;
  // Walk up while the enclosing directory still lies on the same file system.
  std::string mount = resolved.get();
  for (std::string up = enclosing_text(mount); !up.empty(); up = enclosing_text(mount)) {
    struct stat up_status;
    if (!directory_status(up, up_status) || up_status.st_dev != status.st_dev) break;
    mount = up;
  }
  return mount;
}

}  // namespace fcore
