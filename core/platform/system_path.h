// The text of a path as it is handed to the system. The suite accepts "\" as well as "/" between
// directory levels and a drive letter with a colon in front of a path; there is one file tree
// here, so the drive letter names nothing and is dropped.
#pragma once

#include <string>
#include <string_view>

namespace fcore {

// `path` for the system: a leading ASCII letter and colon are dropped ("C:/data" -> "/data",
// "C:data" -> "data"), every "\" becomes "/", and any other colon stays part of a name. A path
// that comes out empty names the current directory and is returned as ".".
std::string system_path(std::string_view path);

}  // namespace fcore
