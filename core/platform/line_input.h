// Files read as lines of names (include files): opened once and read in pieces of bounded
// size, so that no file, however long its lines or endless its content, can make the reader
// hold more than one piece.
#pragma once

#include <string_view>

#include "core/platform/files.h"

namespace fcore {

// Opens a file of lines for reading: a regular file, or a pipe (so that "@/dev/stdin" and
// process substitutions work). A directory, a device or a socket is refused: a closed handle,
// with the last error saying why ("Is a directory", "Not a regular file"); so is a file that
// cannot be opened. Read it with `read_some`.
FileHandle open_lines(std::string_view path);

}  // namespace fcore
