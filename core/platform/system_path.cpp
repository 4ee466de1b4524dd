/*
 * Cuts at most one drive prefix, by an ASCII test that no locale changes.
 */
#include "core/platform/system_path.h"

namespace fcore {

namespace {

bool is_ascii_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

}  // namespace

std::string system_path(std::string_view path) {
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') path.remove_prefix(2);
  // Tested after the cut, so "C:" also gives ".".
  if (path.empty()) return ".";
  return std::string(path);
}

}  // namespace fcore
