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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fcore::testing_files {

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "fileops-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::filesystem::current_path(root_);
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    // Read-only directories would keep an unprivileged user from emptying them.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        chmod(entry.path().c_str(), 0755);
      }
    }
    std::filesystem::remove_all(root_, ignored);
  }

  // The absolute path of a name in the scratch directory.
  std::string absolute(const std::string& relative) const { return root_ + "/" + relative; }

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
  std::filesystem::path previous_;
  std::string root_;
};

}  // namespace fcore::testing_files
