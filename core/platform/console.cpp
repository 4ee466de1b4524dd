#include "core/platform/console.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

namespace fcore {

namespace {

// The locale is taken from the environment once per process; every later question about the
// character set reads the same answer.
bool locale_is_utf8() {
  static const bool utf8 = [] {
    std::setlocale(LC_ALL, "");
    // Numbers are formatted by the suite itself with its own separators; the C library's
    // number formatting keeps the "C" conventions whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }();
  return utf8;
}

}  // namespace

bool stream_is_utf8_terminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const int fd = fileno(stream);
  if (fd < 0 || isatty(fd) == 0) return false;
  return locale_is_utf8();
}

}  // namespace fcore
