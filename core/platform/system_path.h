// The text of a path as it is handed to the system. A drive letter with a colon in front of a
// path names the one file tree here and is dropped. Every other byte reaches the system as it
// is: the "\" that users may type between directory levels has become "/" where the command
// line was read, so a "\" that is still in a path belongs to a name read from a directory
// (such as "..\x.txt") and must stay part of that one name.
#pragma once

#include <string>
#include <string_view>

namespace fcore {

// `path` for the system: a leading ASCII letter and colon are dropped ("C:/data" -> "/data",
// "C:data" -> "data"), and any other colon and every "\" stay part of a name. A path that
// comes out empty names the current directory and is returned as ".".
std::string system_path(std::string_view path);

}  // namespace fcore
