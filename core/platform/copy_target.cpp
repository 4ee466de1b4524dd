// The destination of a copy while it is written: a file with no name in the destination's
// directory (or, where the file system cannot make one, under a hidden name beside it), which
// takes the destination name in one step only when it is complete, and what that step may
// replace. Hides the creation mask, linking an unnamed file, and the clean-up of leftovers.
#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "core/platform/file_calls.h"
#include "core/platform/hidden_names.h"
#include "core/platform/process.h"
#include "core/platform/refusals.h"
#include "core/platform/tree_paths.h"

namespace fcore {

using namespace file_calls;

namespace {

// The process's file mode creation mask, read once: it decides the bits a new file gets.
mode_t creation_mask() {
  static const mode_t mask = [] {
    const mode_t current = ::umask(0);
    ::umask(current);
    return current;
  }();
  return mask;
}

// Whether linking an open file by its descriptor alone is refused to this process (it needs
// a privilege); the file is then linked through its name under /proc. Copies on several
// threads read and set it.
std::atomic<bool> link_by_descriptor_refused{false};

// Gives the file open as `file`, which has no name, the name `path` in the directory `at`.
int link_unnamed(const FileHandle& file, int at, const std::string& path) {
  if (!link_by_descriptor_refused.load(std::memory_order_relaxed)) {
    if (::linkat(file.native(), "", at, path.c_str(), AT_EMPTY_PATH) == 0) {
      return 0;
    }
    if (errno != ENOENT && errno != EPERM) {
      return fail_with_errno();
    }
  }
  char own_name[64];
  std::snprintf(own_name, sizeof own_name, "/proc/self/fd/%d", file.native());
  if (::linkat(AT_FDCWD, own_name, at, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return fail_with_errno();
  }
  link_by_descriptor_refused.store(true, std::memory_order_relaxed);
  return 0;
}

// Checks what is at `name` before a copy replaces it; `exists` tells whether anything is. A
// symbolic link is replaced as the link, whatever it points to, and what it points to is
// never touched; only a link to the source's own file is refused, as the file itself is.
int check_existing(int at, const std::string& name, const SystemStatus* source, bool& exists) {
  exists = false;
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing directory on the way shows when the file is made.
    if (errno == ENOENT) {
      return 0;
    }
    return fail_with_errno();
  }
  if (S_ISLNK(st.st_mode)) {
    if (::fstatat(at, name.c_str(), &st, 0) != 0) {
      exists = true;  // a dangling link: nothing is where it points, and nothing is made there
      return 0;
    }
  } else if (!S_ISREG(st.st_mode)) {
    return fail(not_regular_code(st));
  } else if (!owner_may_write(st)) {
    return fail(EACCES);
  }
  if (source != nullptr && source->device == static_cast<uint64_t>(st.st_dev) &&
      source->inode == static_cast<uint64_t>(st.st_ino)) {
    return fail(code_same_file);
  }
  exists = true;
  return 0;
}

}  // namespace

CopyTarget::~CopyTarget() { drop_copy(*this); }

void prepare_copy_threads() { creation_mask(); }

int begin_copy(std::string_view destination, const SystemStatus& source, CopyTarget& target) {
  drop_copy(target);
  TreePlace place;
  if (!place_of(destination, place)) return -1;
  return begin_copy(place, source, target, CopyNaming::hidden_name_allowed);
}

int begin_copy(const TreePlace& destination, const SystemStatus& source, CopyTarget& target,
               CopyNaming naming) {
  drop_copy(target);
  if (destination.error != 0) return fail(destination.error);
  target.place_ = destination;
  const int at = target.place_.at();
  target.final_ = target.place_.name;
  target.source_device_ = source.device;
  target.source_inode_ = source.inode;
  const mode_t mode = static_cast<mode_t>(source.mode & mode_permissions);
  TreeDirectory* const held = target.place_.directory.get();
  // A file system that refused a file without a name once is not asked again, where a
  // hidden name will do.
  if (naming == CopyNaming::unnamed_only || !refused_before(held, Refusal::unnamed_file)) {
    const std::string directory = directory_of(target.final_);
    target.file_ = FileHandle(
        ::openat(at, directory.c_str(), O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode));
    if (target.file_) {
      target.created_mode_ = mode & ~creation_mask();
      return 0;
    }
    // File systems without unnamed files refuse the flag in one of these ways.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return fail_with_errno();
    }
    const int refusal = errno;
    note_refusal(held, Refusal::unnamed_file);
    if (naming == CopyNaming::unnamed_only) return fail(refusal);
  }
  std::string hidden;
  target.file_ = FileHandle(create_hidden_file(at, target.final_, mode, hidden));
  if (!target.file_) {
    return fail_with_errno();
  }
  target.hidden_ = hidden;
  // The interrupt handler removes the name without the directory's descriptor.
  target.hidden_system_ = hidden;
  if (at != AT_FDCWD && hidden.front() != '/') {
    target.hidden_system_ = "/proc/self/fd/" + std::to_string(at) + "/" + hidden;
  }
  target.created_mode_ = (mode | mode_owner_write) & mode_permissions;
  return 0;
}

namespace {

// Puts the copy under its name when nothing is there; "exists" when something is.
int commit_as_new(CopyTarget& target, const std::string& hidden, const std::string& final) {
  const int at = target.directory();
  if (!hidden.empty()) {
    return rename_into_place(at, target.place().directory.get(), hidden, final, false);
  }
  return link_unnamed(target.file(), at, final);
}

// Puts the copy under its name in place of the file there, in one rename.
int commit_replacing(const CopyTarget& target, const std::string& hidden,
                     const std::string& final) {
  const int at = target.directory();
  if (!hidden.empty()) {
    return rename_into_place(at, target.place().directory.get(), hidden, final, true);
  }
  // A name cannot be linked over an existing one: a hidden name first, then one rename. The
  // file is locked before it has that name, so that no other copy takes it for a leftover.
  if (lock_hidden_file(target.file().native()) != 0) {
    return fail_with_errno();
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = hidden_name_beside(final);
    if (link_unnamed(target.file(), at, temporary) != 0) {
      if (last_error_kind() == ErrorKind::exists) {
        continue;
      }
      return -1;
    }
    hold_for_test("copy_under_hidden_name");
    if (rename_into_place(at, target.place().directory.get(), temporary, final, true) != 0) {
      const LastError cause = last_error();
      ::unlinkat(at, temporary.c_str(), 0);
      restore_last_error(cause);
      return -1;
    }
    return 0;
  }
  return fail(EEXIST);
}

}  // namespace

int commit_copy(CopyTarget& target, CommitRule rule) {
  // The lock on a copy under a hidden name lasts until the name is no longer its own.
  FileHandle lock_holder;
  if (!target.hidden_.empty()) {
    lock_holder = FileHandle(::fcntl(target.file_.native(), F_DUPFD_CLOEXEC, 0));
    // Data the system could not store may only be reported when a file is closed.
    if (target.file_.close() != 0) {
      const LastError cause = last_error();
      drop_copy(target);
      restore_last_error(cause);
      return commit_not_stored;
    }
  }
  // The common case, a new name, takes one call. Whatever is at the name is checked only
  // when something is: a read-only file, anything but a regular file and the source itself
  // are never replaced.
  int result = commit_as_new(target, target.hidden_, target.final_);
  if (result != 0 && last_error_kind() == ErrorKind::exists && rule == CommitRule::new_name_only) {
    return commit_name_taken;
  }
  // A copy that replaces a file, or that was written under a hidden name, removes what an
  // earlier copy of this name stopped for good left under its hidden names.
  bool clean_up = !target.hidden_.empty();
  if (result != 0 && last_error_kind() == ErrorKind::exists) {
    clean_up = true;
    SystemStatus source;
    source.device = target.source_device_;
    source.inode = target.source_inode_;
    bool exists = false;
    result = check_existing(target.place_.at(), target.final_, &source, exists);
    if (result == 0) {
      result = exists ? commit_replacing(target, target.hidden_, target.final_)
                      : commit_as_new(target, target.hidden_, target.final_);
    }
  }
  if (result != 0) {
    const LastError cause = last_error();
    drop_copy(target);
    restore_last_error(cause);
    return commit_no_name;
  }
  target.hidden_.clear();
  target.hidden_system_.clear();
  if (clean_up) remove_leftover_parts(target.place_.at(), target.final_, target.place_.directory.get());
  return 0;
}

void drop_copy(CopyTarget& target) {
  // The name goes while the file is still open and locked: no other copy meets it unlocked.
  if (!target.hidden_.empty()) {
    ::unlinkat(target.place_.at(), target.hidden_.c_str(), 0);
    target.hidden_.clear();
    target.hidden_system_.clear();
  }
  target.file_.close();
}

}  // namespace fcore
