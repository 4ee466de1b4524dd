// Opening many sources one after the other, most of them in the directory of the one before
// (as a walk hands them over): the directory is opened once and each file relative to it, so
// the system need not resolve the whole path again for every file. The rules are those of
// `open_source`: no FIFO or device ever blocks the open, and only regular files are opened.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/files.h"

namespace fcore {

class SourceOpener {
 public:
  // Opens `path` for reading as `open_source` does, with the same outcome and last error.
  FileHandle open(std::string_view path, SystemStatus* status);

 private:
  std::string directory_;  // the directory `directory_handle_` was opened for
  FileHandle directory_handle_;
};

}  // namespace fcore
