// Directory entries: making and removing directories, deleting files (read-only ones refused,
// whatever the caller's privileges), and renames that never replace a file, or replace only a
// symbolic link. A directory removed or renamed is forgotten by the resolved places.
#include "core/platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/file_calls.h"
#include "core/platform/refusals.h"
#include "core/platform/tree_paths.h"

namespace fcore {

using namespace file_calls;

int make_directory(std::string_view path) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  if (::mkdirat(place.at(), place.name.c_str(), 0777) != 0) {
    return fail_with_errno();
  }
  tree_note_made(path);
  return 0;
}

namespace {

int remove_directory_at(std::string_view path, const TreePlace& place) {
  if (::unlinkat(place.at(), place.name.c_str(), AT_REMOVEDIR) != 0) {
    return fail_with_errno();
  }
  tree_forget(path);
  return 0;
}

}  // namespace

int remove_directory(std::string_view path) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  struct stat st {};
  if (::fstatat(place.at(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode) && !owner_may_write(st)) {
    return fail(EACCES);
  }
  return remove_directory_at(path, place);
}

int remove_walked_directory(std::string_view path, bool read_only) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  if (read_only) return fail(EACCES);
  return remove_directory_at(path, place);
}

int remove_file(std::string_view path, SystemStatus* removed) {
  TreePlace place;
  if (!place_of(path, place)) return -1;
  const int at = place.at();
  const char* name = place.name.c_str();
  struct stat st {};
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail_with_errno();
  }
  // A symbolic link carries no read-only state of its own; its target is not touched.
  if (!S_ISLNK(st.st_mode) && !owner_may_write(st)) {
    return fail(EACCES);
  }
  if (::unlinkat(at, name, 0) != 0) {
    return fail_with_errno();
  }
  if (removed != nullptr) *removed = from_stat(st);
  return 0;
}

int remove_walked_file(const TreePlace& place, bool read_only) {
  if (place.error != 0) return fail(place.error);
  if (read_only) return fail(EACCES);
  if (::unlinkat(place.at(), place.name.c_str(), 0) != 0) return fail_with_errno();
  return 0;
}

namespace file_calls {

namespace {

// Whether two open directories lie on different file systems, told by their device numbers
// (read once for each); false when either is not known.
bool known_apart(TreeDirectory* first, TreeDirectory* second) {
  uint64_t first_device = 0;
  uint64_t second_device = 0;
  uint64_t inode = 0;
  return first != nullptr && second != nullptr && first != second &&
         tree_directory_identity(*first, first_device, inode) &&
         tree_directory_identity(*second, second_device, inode) && first_device != second_device;
}

}  // namespace

int rename_at(int old_at, const char* old_name, int new_at, const char* new_name,
              TreeDirectory* old_directory, TreeDirectory* new_directory) {
  bool flag_refused = false;
  if (refused_before(new_directory, Refusal::rename_no_replace)) {
    // A rename between two file systems fails before it looks at any name: so does this one,
    // without the look at the new name that stands in for the flag.
    if (known_apart(old_directory, new_directory)) return fail(EXDEV);
  } else {
    if (::renameat2(old_at, old_name, new_at, new_name, RENAME_NOREPLACE) == 0) {
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return fail_with_errno();
    }
    flag_refused = true;
  }
  // The file system refuses the flag (or the rename is invalid, which the plain rename
  // reports again): look first, then rename.
  struct stat st {};
  if (::fstatat(new_at, new_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return fail(EEXIST);
  }
  if (::renameat(old_at, old_name, new_at, new_name) != 0) {
    return fail_with_errno();
  }
  // The plain rename went through, so it was the flag that was refused: later renames into
  // this file system go the same way at once.
  if (flag_refused) note_refusal(new_directory, Refusal::rename_no_replace);
  return 0;
}

int rename_into_place(int at, TreeDirectory* directory, const std::string& from,
                      const std::string& target, bool replace) {
  if (replace) {
    if (::renameat(at, from.c_str(), at, target.c_str()) != 0) {
      return fail_with_errno();
    }
    return 0;
  }
  return rename_at(at, from.c_str(), at, target.c_str(), directory, directory);
}

}  // namespace file_calls

int rename_no_replace(std::string_view from, std::string_view to) {
  TreePlace from_place;
  TreePlace to_place;
  if (!place_of(from, from_place) || !place_of(to, to_place)) return -1;
  if (rename_at(from_place.at(), from_place.name.c_str(), to_place.at(), to_place.name.c_str(),
                from_place.directory.get(), to_place.directory.get()) != 0) {
    return -1;
  }
  // A directory renamed is met under its new name from now on.
  tree_forget(from);
  return 0;
}

int rename_over_link(std::string_view from, std::string_view to) {
  TreePlace from_place;
  TreePlace to_place;
  if (!place_of(from, from_place) || !place_of(to, to_place)) return -1;
  struct stat st {};
  if (::fstatat(to_place.at(), to_place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail_with_errno();
  }
  if (!S_ISLNK(st.st_mode)) {
    return fail(EEXIST);
  }
  if (::renameat(from_place.at(), from_place.name.c_str(), to_place.at(),
                 to_place.name.c_str()) != 0) {
    return fail_with_errno();
  }
  tree_forget(from);
  return 0;
}

}  // namespace fcore
