// Drives: what the suite calls a drive is the file system that holds a path. A path that
// does not exist (yet) belongs to the file system of its nearest existing directory, so a
// destination tree that is still to be created is measured where it will be created.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fcore {

// The cluster form of the drive query, with the file system's real allocation unit.
struct DriveSpace {
  uint64_t cluster_bytes = 0;   // allocation unit in bytes
  uint64_t free_clusters = 0;   // units available to this process
  uint64_t total_clusters = 0;  // units of the whole file system
};

// The directory that stands for the drive of `path`: the path itself when it names an
// existing directory, else its nearest existing enclosing directory ("." or "/" at the
// latest). Empty when not even that exists.
std::string drive_directory(std::string_view path);

// Queries the file system that holds `path`. False when no existing directory of the path
// can be queried; `space` is then all zero.
bool disk_free_space(std::string_view path, DriveSpace& space);

// The same figures, taken from the last query of the same path when that was made less than
// a second ago and, less the bytes claimed since (`claim_disk_space`), still shows
// `needed_bytes` free; queried afresh otherwise. So a figure that would refuse a file is
// always a fresh one, and a run of many small files asks the system about once a second.
bool recent_disk_space(std::string_view path, uint64_t needed_bytes, DriveSpace& space);
// Lowers the kept figure of `path`'s file system by what a file of `bytes` will take.
void claim_disk_space(std::string_view path, uint64_t bytes);

// Space that copies written by other threads will take on `path`'s file system and that its
// figures do not show yet: a fresh query of `recent_disk_space` counts it as taken. Returns
// the bytes held (the file's whole clusters), which `release_disk_space` gives back once the
// copy has been written or has failed. The release may come from any thread.
uint64_t hold_disk_space(std::string_view path, uint64_t bytes);
void release_disk_space(uint64_t held);
// Drops the kept figure: a write found the file system fuller than it said, so the next
// check queries it afresh.
void forget_disk_space();

// Whether a second copier thread pays on the file system that holds `path`: only where it
// was measured to make a copy of many files faster.
bool copy_threads_pay(std::string_view path);

// Whether the file system that holds `path` keeps its files in memory (tmpfs, ramfs): a
// delete there waits for no device and costs a few microseconds of processor, so threads
// deleting side by side only contend for the directory. False when it cannot be told.
bool drive_in_memory(std::string_view path);

// Whether the calls on a file system wait for a server: one across a network (NFS, SMB,
// Ceph, 9P, AFS, Lustre, cluster file systems on shared disks) or one in a user-space process
// (FUSE: sshfs, GlusterFS and the like, whose server is most often across a network too).
// There many files in flight at once shorten a run; on a local disk or in memory they only
// contend.
enum class FileSystemWait {
  local,    // a disk or the memory of this machine
  network,  // every call waits for a server
  unknown   // the file system could not be queried
};

// The wait of the file system that holds `path` (or its nearest existing directory).
FileSystemWait file_system_wait(std::string_view path);
// The wait of the file system that holds the file open as `descriptor` (a platform handle).
FileSystemWait file_system_wait_of(int descriptor);
// The wait of a kind of file system, by the number the system gives its kind (`statfs`'s
// f_type); a kind not known to wait on a server is local.
FileSystemWait file_system_wait_of_kind(uint64_t kind);

// True when both paths lie on one file system (false when either cannot be resolved).
bool same_file_system(std::string_view first, std::string_view second);

// The mount point of the file system that holds `path` ("/", "/home", ...), the name by
// which the disk-space report names a drive. The drive directory itself when the walk up
// cannot be made.
std::string mount_point(std::string_view path);

}  // namespace fcore
