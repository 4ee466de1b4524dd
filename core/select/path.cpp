#include "core/select/path.h"

#include "core/options/charcase.h"

namespace fcore {

PathLimits path_limits;

namespace {

constexpr std::string_view directory_separators = "/\\";
constexpr char inserted_separator = '/';

bool is_separator(char ch) { return ch == '/' || ch == '\\'; }

bool is_ascii_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// Stores `part` into `out` (when wanted), cut to the limit less the terminator at the last whole
// character that fits. Returns `cut_bit` when the part was cut, else 0.
unsigned store_part(std::string_view part, size_t limit, std::string* out, unsigned cut_bit) {
  if (out == nullptr) return 0;
  const size_t room = limit > 0 ? limit - 1 : 0;
  if (part.size() <= room) {
    out->assign(part);
    return 0;
  }
  size_t end = 0;
  for (size_t length = char_length(part, 0); end + length <= room;
       length = char_length(part, end)) {
    end += length;
  }
  out->assign(part.substr(0, end));
  return cut_bit;
}

// Length of the drive part at the start of `path`: "C:" or the network form "//server/share".
// Sets `split_lone_server` in `status` for two leading separators without a server name end.
size_t drive_length(std::string_view path, unsigned& status) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    const size_t server_end = path.find_first_of(directory_separators, 2);
    if (server_end == std::string_view::npos) {
      status |= split_lone_server;
      return 0;
    }
    const size_t share_end = path.find_first_of(directory_separators, server_end + 1);
    return share_end == std::string_view::npos ? path.size() : share_end;
  }
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return 2;
  return 0;
}

}  // namespace

unsigned split_path(std::string_view path, std::string* drive, std::string* directory,
                    std::string* name, std::string* extension, SplitMode mode) {
  const bool keep_extension = mode == SplitMode::keep_extension;
  for (std::string* part : {drive, directory, name}) {
    if (part != nullptr) part->clear();
  }
  if (extension != nullptr && !keep_extension) extension->clear();

  unsigned status = 0;
  const size_t drive_end = drive_length(path, status);
  status |= store_part(path.substr(0, drive_end), path_limits.drive, drive, split_drive_cut);
  std::string_view rest = path.substr(drive_end);

  const size_t last_separator = find_last_of(rest, directory_separators);
  const size_t directory_end = last_separator == no_position ? 0 : last_separator + 1;
  status |= store_part(rest.substr(0, directory_end), path_limits.directory, directory,
                       split_directory_cut);
  rest.remove_prefix(directory_end);

  if (keep_extension) {
    return status | store_part(rest, path_limits.name, name, split_name_cut);
  }
  // "." and ".." are names; otherwise the extension runs from the last dot.
  size_t dot = no_position;
  if (rest != "." && rest != "..") dot = find_last_of(rest, ".");
  const size_t name_end = dot == no_position ? rest.size() : dot;
  status |= store_part(rest.substr(0, name_end), path_limits.name, name, split_name_cut);
  status |= store_part(rest.substr(name_end), path_limits.extension, extension,
                       split_extension_cut);
  return status;
}

std::string join_path(std::string_view drive, std::string_view directory, std::string_view name,
                      std::string_view extension) {
  std::string result;
  bool separator_added = false;
  if (!drive.empty()) {
    result.append(drive);
    const bool network = drive.size() >= 2 && is_separator(drive[0]) && is_separator(drive[1]);
    const char last = drive.back();
    if (network) {
      if (!is_separator(last) && last != ':') {
        result.push_back(inserted_separator);
        separator_added = true;
      }
    } else if (last != ':') {
      result.push_back(':');
    }
  }
  if (!directory.empty()) {
    if (separator_added && is_separator(directory.front())) directory.remove_prefix(1);
    result.append(directory);
    if (result.empty() || !is_separator(result.back())) result.push_back(inserted_separator);
  }
  result.append(name);
  if (!extension.empty()) {
    if (extension.front() != '.') result.push_back('.');
    result.append(extension);
  }
  return result;
}

size_t find_last_of(std::string_view text, std::string_view set) {
  // UTF-8 never puts an ASCII byte inside a longer character, and a byte that is not UTF-8
  // is a character of its own: for a set of ASCII characters a byte search finds the same.
  bool ascii_set = true;
  for (const char ch : set) ascii_set = ascii_set && static_cast<unsigned char>(ch) < 0x80;
  if (ascii_set) return text.find_last_of(set);
  size_t found = no_position;
  size_t length = 0;
  for (size_t pos = 0; pos < text.size(); pos += length) {
    length = char_length(text, pos);
    const std::string_view character = text.substr(pos, length);
    size_t set_length = 0;
    for (size_t at = 0; at < set.size(); at += set_length) {
      set_length = char_length(set, at);
      if (set.substr(at, set_length) == character) {
        found = pos;
        break;
      }
    }
  }
  return found;
}

LiteralPath split_literal_path(std::string_view literal) {
  LiteralPath parts;
  while (literal.size() > 1 && literal.back() == '/') literal.remove_suffix(1);
  const bool drive_first = literal.size() >= 2 && is_ascii_letter(literal[0]) && literal[1] == ':';
  const bool misread_start = !literal.empty() && (literal[0] == '\\' || drive_first);
  if (misread_start) parts.directory = "./";
  const size_t slash = literal.rfind('/');
  if (slash == std::string_view::npos) {
    parts.name.assign(literal);
    return parts;
  }
  parts.directory.append(literal.substr(0, slash + 1));
  parts.name.assign(literal.substr(slash + 1));
  return parts;
}

}  // namespace fcore
