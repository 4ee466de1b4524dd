// Path names: taking a path apart into drive, directory, name and extension, and putting the
// parts together again. Both "/" and "\" separate directory levels; "/" is written. A drive is
// one ASCII letter and a colon at the start ("C:"), or the network form "//server/share".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fcore {

// Status bits of `split_path`.
enum SplitStatus : unsigned {
  split_extension_cut = 0x01,
  split_name_cut = 0x02,
  split_directory_cut = 0x04,
  split_drive_cut = 0x08,
  split_lone_server = 0x10  // two leading separators but no separator after the server name
};

// Process-wide limits of each part in bytes, terminator included, so a part holds one byte
// less. Sized so that no legal Linux name (255 bytes) or path (4095 bytes) is ever cut.
struct PathLimits {
  size_t drive = 256;
  size_t directory = 4096;
  size_t name = 256;
  size_t extension = 256;
};
extern PathLimits path_limits;

// Longest path the suite works with, in bytes without terminator.
constexpr size_t path_max = 4095;
// Longest name part (base name, extension, pattern, template, built name), without terminator.
constexpr size_t name_max = 255;

enum class SplitMode { ordinary, keep_extension };

// Splits `path`; each output may be null (not wanted) and every wanted one is cleared first.
// With `SplitMode::keep_extension` the extension stays part of the name and `extension` is
// not touched. Returns the status bits; a part longer than its limit is cut and marked.
unsigned split_path(std::string_view path, std::string* drive, std::string* directory,
                    std::string* name, std::string* extension,
                    SplitMode mode = SplitMode::ordinary);

// Joins the parts: a drive gains ":" (or "/" in network form), a directory a final "/", an
// extension a leading "." when they lack them. Empty parts are left out.
std::string join_path(std::string_view drive, std::string_view directory, std::string_view name,
                      std::string_view extension);

constexpr size_t no_position = std::string_view::npos;

// A literal name (one read from a list of names, never typed) taken apart for a lookup.
// Unlike `split_path` it knows no pattern, no drive and no "\" separator: it splits at the
// last "/" only, so "\" and ":" stay part of a name. A relative name that begins with "\" or
// a letter and a colon ("\\srv", "c:x") gets "./" in front, so that no later reading of its
// path takes that start for the root, a network drive or a drive letter. Trailing "/" are
// dropped ("dir/" names dir); "/" alone gives the directory "/" and an empty name.
struct LiteralPath {
  std::string directory;  // with its final "/"; empty for the current directory
  std::string name;       // the last name; "." and ".." stay as they are
};
LiteralPath split_literal_path(std::string_view literal);

// Position of the last character of `text` that occurs in `set`, or `no_position`.
size_t find_last_of(std::string_view text, std::string_view set);

}  // namespace fcore
