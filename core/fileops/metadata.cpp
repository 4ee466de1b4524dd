#include "core/fileops/metadata.h"

#include <string>

#include "core/select/path.h"

namespace fcore {
namespace {

// Paths here come from walks: the directory levels are separated by "/", and a "\\" is
// part of a name read from a directory, never a level of its own.
constexpr std::string_view separators = "/";

bool is_separator(char c) { return c == '/'; }

// Length of the leading text that the directory chains never create or remove: the drive
// part and one root separator after it.
size_t fixed_prefix(std::string_view path) {
  std::string drive;
  split_path(path, &drive, nullptr, nullptr, nullptr);
  size_t length = drive.size();
  if (length < path.size() && is_separator(path[length])) {
    ++length;
  }
  return length;
}

}  // namespace

int make_dir_chain(std::string_view path) {
  const size_t start = fixed_prefix(path);
  const size_t innermost = find_last_of(path.substr(start), separators);
  if (innermost == no_position) {
    return chain_not_created;
  }
  // Mostly only the innermost level is missing (a walk enters one directory at a time): one
  // call decides. Created, or there already, it tells what trying every level would; any
  // other outcome takes the way through every level.
  clear_last_error();
  if (make_directory(path.substr(0, start + innermost)) == 0) {
    return chain_created;
  }
  if (last_error_kind() == ErrorKind::exists) {
    return chain_not_created;
  }
  int result = chain_not_created;
  for (size_t at = start; at < path.size(); ++at) {
    if (!is_separator(path[at])) {
      continue;
    }
    clear_last_error();
    if (make_directory(path.substr(0, at)) == 0) {
      result = chain_created;
    } else if (last_error_kind() == ErrorKind::missing) {
      return chain_parent_missing;
    } else {
      result = chain_not_created;
    }
  }
  return result;
}

int remove_dir_chain(std::string_view path, std::string_view top) {
  const size_t start = fixed_prefix(path);
  // The climb ends at the top directory: its own path, without final separators, is the
  // shortest one removed. Above it lie directories the user never named.
  size_t shortest = top.size();
  while (shortest > 0 && is_separator(top[shortest - 1])) --shortest;
  int result = chain_kept;
  size_t end = path.size();
  while (end > start) {
    const size_t found = find_last_of(path.substr(start, end - start), separators);
    if (found == no_position) {
      break;
    }
    end = start + found;
    if (end < shortest) {
      break;
    }
    if (remove_directory(path.substr(0, end)) == 0) {
      result = chain_removed;
    } else if (last_error_kind() == ErrorKind::access) {
      return chain_access_refused;
    } else {
      result = chain_kept;
    }
  }
  return result;
}

}  // namespace fcore
