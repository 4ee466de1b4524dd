// Keys typed into a unit test: the suite's key input reads them from a pipe, then meets the
// end of input. Tests set the key input back to descriptor 0 when they are done.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/platform/console.h"

namespace fcore::testing_keys {

inline void type_keys(const std::string& keys) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(ends[1]);
  set_key_input(ends[0]);
}

}  // namespace fcore::testing_keys
