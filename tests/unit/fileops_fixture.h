// Test fixture of the file operations: a fresh scratch directory that is the current directory
// while a test runs (so tests name files by short relative paths), and small helpers to make
// and inspect files there.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace fcore::testing_files {

class ScratchTest : public ::testing::Test {
 protected:
  // The absolute path of a name in the scratch directory.
  std::string absolute(const std::string& relative) const { return scratch_ / relative; }

  static void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
  }

  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }

  static struct stat status(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
  }

  static unsigned permissions(const std::string& path) { return status(path).st_mode & 07777; }

  // Gives a file access and modification times with nanoseconds.
  static void set_times(const std::string& path, int64_t access_seconds, long access_nanos,
                        int64_t modify_seconds, long modify_nanos) {
    struct timespec times[2] = {{static_cast<time_t>(access_seconds), access_nanos},
                                {static_cast<time_t>(modify_seconds), modify_nanos}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }

  // Bytes that differ from position to position, so that a shifted or repeated chunk shows.
  static std::string pattern_content(size_t size) {
    std::string content(size, '\0');
    uint32_t state = 12345;
    for (char& c : content) {
      state = state * 1103515245u + 12345u;
      c = static_cast<char>(state >> 24);
    }
    return content;
  }

 private:
  test_support::ScratchDir scratch_;
  test_support::CurrentDirectory here_{scratch_.path()};
};

}  // namespace fcore::testing_files
