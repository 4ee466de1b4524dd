// Scratch directories for the tests: a fresh directory that goes away with everything in it
// (read-only directories and paths past the system's limit included), and a guard that makes
// a directory the current one for a while. Unit and end-to-end tests share them.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

// Makes a fresh directory "fsuite-XXXXXX" in `parent`. Returns its path, or "" when it
// cannot be made (errno says why).
std::string make_scratch_directory(const std::string& parent);

// Removes `path` and everything below it, working by handles so that deep trees go too.
void remove_tree(const std::string& path);

// A fresh scratch directory in the system's temporary directory, removed when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  // In `parent` instead (the system's temporary directory when empty).
  explicit ScratchDir(const std::string& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes a file (creating its directories), optionally with a modification time.
  void write(const std::string& relative, const std::string& content) const;
  void write(const std::string& relative, const std::string& content, int64_t mtime) const;
  void mkdir(const std::string& relative) const;  // with its parents
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;  // without following a final link
  int64_t mtime(const std::string& relative) const;
  unsigned mode(const std::string& relative) const;  // permission bits

 private:
  std::string path_;
};

// Makes `path` the current directory while the object lives, then returns to the one before.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace test_support
