#include "core/platform/system_path.h"

#include <gtest/gtest.h>

namespace fcore {
namespace {

TEST(SystemPath, DropsDriveLetterAndKeepsEveryOtherByte) {
  struct Case {
    const char* path;
    const char* system;
  } cases[] = {
      {"C:/data", "/data"},
      {"C:/data/x.txt", "/data/x.txt"},
      {"dir/..\\x.txt", "dir/..\\x.txt"},  // a "\\" belongs to a name read from a directory
      {"C:data", "data"},
      {"c:", "."},
      {"", "."},
      {"z:../up", "../up"},
      {"./a:b", "./a:b"},
      {"a:b", "b"},                  // a single letter before the colon is a drive
      {"ab:c", "ab:c"},
      {"1:x", "1:x"},
      {"/x/C:/y", "/x/C:/y"},
      {"a\\b", "a\\b"},
      {"\xC3\x84:x", "\xC3\x84:x"},  // a non-ASCII letter names no drive
  };
  for (const Case& c : cases) EXPECT_EQ(system_path(c.path), c.system) << c.path;
}

}  // namespace
}  // namespace fcore
