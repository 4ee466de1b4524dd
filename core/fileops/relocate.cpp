#include "core/fileops/relocate.h"

#include "core/fcore.h"
#include "core/fileops/copy.h"
#include "core/fileops/metadata.h"
#include "core/platform/files.h"

namespace fcore {
namespace {

// Whether both names lead to one directory entry (device and inode; links not followed).
bool same_file(const std::string& first, const std::string& second) {
  const LastError kept = last_error();
  SystemStatus a;
  SystemStatus b;
  const bool same = entry_status(first, &a) == 0 && entry_status(second, &b) == 0 &&
                    a.device == b.device && a.inode == b.inode;
  restore_last_error(kept);
  return same;
}

// Whether the file opens for reading (and is a regular file); it is closed again at once.
bool opens_for_reading(const std::string& path) { return open_source(path).is_open(); }

}  // namespace

int relocate_file(const std::string& source, const std::string& destination) {
  for (;;) {
    if (rename_no_replace(source, destination) == 0) {
      return 0;
    }
    const LastError refusal = last_error();
    const ErrorKind kind = last_error_kind();
    if (kind == ErrorKind::missing) {
      const int made = make_dir_chain(destination);
      if (made == chain_created) {
        continue;
      }
      restore_last_error(refusal);
      return made == chain_not_created && same_file(source, destination) ? 0 : err_rename;
    }
    if (kind == ErrorKind::cross_device) {
      break;
    }
    if (same_file(source, destination)) {
      return 0;
    }
    // A destination that cannot be opened counts as locked: the copy goes over it instead.
    FileHandle probe = open_source(destination);
    if (!probe) {
      break;
    }
    const bool source_opens = opens_for_reading(source);
    probe.close();
    if (!source_opens) {
      restore_last_error(refusal);
      return err_rename;
    }
    if (remove_file(destination) != 0) {
      return err_delete_dest;
    }
  }

  const int copied = copy_file(source, destination);
  if (copied != 0) {
    return copied;
  }
  if (remove_file(source) != 0) {
    return last_error_kind() == ErrorKind::missing ? 0 : err_delete_source;
  }
  return 0;
}

}  // namespace fcore
