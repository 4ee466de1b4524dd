// Console services of the platform: raw single-key reading on a terminal (restored on every
// way out), key bytes from a pipe, and what kind of stream an output stream is.
#pragma once

#include <cstdio>

namespace fcore {

// True when `stream` is a terminal whose locale is UTF-8 (names are then shown with
// `display_name`'s terminal conversion).
bool stream_is_utf8_terminal(std::FILE* stream);

}  // namespace fcore
