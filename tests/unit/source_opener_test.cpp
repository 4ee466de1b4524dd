/*
 * Opens a series of paths through one SourceOpener and checks the status or the error text of
 * each.
 */
#include "core/platform/source_opener.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/unit/fileops_fixture.h"

namespace fcore {
namespace {

using SourceOpenerTest = testing_files::ScratchTest;

// One opener, many files in and out of the directory of the one before: each opens what
// `open_source` opens, or fails as it does.
TEST_F(SourceOpenerTest, OpensAndRefusesAsOpenSourceDoes) {
  ASSERT_EQ(mkdir("d", 0755), 0);
  ASSERT_EQ(mkdir("e", 0755), 0);
  write_file("d/a", "da");
  write_file("d/b", "dbb");
  write_file("e/a", "eaaa");
  write_file("top", "t");
  ASSERT_EQ(mkfifo("d/fifo", 0644), 0);
  // The target is resolved from d, where the link lies, so it leads to e/a with its 4 bytes.
  ASSERT_EQ(symlink("../e/a", "d/link"), 0);
  const struct {
    const char* path;
    int64_t size;  // -1: refused
    const char* cause;
  } cases[] = {
      {"d/a", 2, ""},    {"d/b", 3, ""},          {"e/a", 4, ""},
      {"d\\a", 2, ""},   {"top", 1, ""},          {"d/link", 4, ""},
      {"d/fifo", -1, "Not a regular file"},        {"d/missing", -1, "No such file or directory"},
      {"d", -1, "Is a directory"},                 {"nowhere/a", -1, "No such file or directory"},
      {"d/a", 2, ""},
  };
  // Shared by all rows, so state left by one path could disturb the next. The last row opens d/a
  // again, after several refusals.
  SourceOpener opener;
  for (const auto& c : cases) {
    // Without this, the text of an earlier refusal could still be there and pass for the error of
    // this one.
    clear_last_error();
    SystemStatus status;
    const FileHandle file = opener.open(c.path, &status);
    EXPECT_EQ(file.is_open(), c.size >= 0) << c.path;
    if (c.size >= 0) {
      EXPECT_EQ(status.size, static_cast<uint64_t>(c.size)) << c.path;
      EXPECT_EQ(status.mode & mode_type_mask, mode_regular) << c.path;
    } else {
      EXPECT_STREQ(last_error_text(), c.cause) << c.path;
    }
  }
}

}  // namespace
}  // namespace fcore
