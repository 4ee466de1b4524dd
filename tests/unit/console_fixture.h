// The console of a unit test: keys typed into the suite's key input, and what the code under
// test writes to a standard descriptor.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/platform/console.h"

namespace fcore::testing_console {

// The key input reads `keys` from a pipe, then meets the end of input. Tests set the key
// input back to descriptor 0 when they are done.
inline void type_keys(const std::string& keys) {
  static int typed_before = -1;  // the pipe typed into last; no longer read once this one is
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(ends[1]);
  set_key_input(ends[0]);
  if (typed_before >= 0) close(typed_before);
  typed_before = ends[0];
}

// Text written to one standard descriptor (1 or 2) from construction until `text()` or the end
// of the object.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  ~Capture() {
    restore();
    std::fclose(file_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::string text() {
    restore();
    std::string content(static_cast<size_t>(std::ftell(file_)), '\0');
    std::rewind(file_);
    content.resize(std::fread(content.data(), 1, content.size(), file_));
    return content;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::fseek(file_, 0, SEEK_END);
  }
  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

}  // namespace fcore::testing_console
