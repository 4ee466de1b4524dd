// What a preview has done so far to the names of its run, so that each later file of the
// run meets a name as the real run would have left it: a name that a delete or a move took
// away holds nothing any more, and a name that a copy or a move built holds the file put
// there, whose status is its source's. Names are known as the register of built names knows
// them (one directory however it is spelt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/frame/built_names.h"
#include "core/select/file_entry.h"

namespace fcore {

class PreviewNames {
 public:
  // A preview makes no directory: one that is missing is not looked for again.
  PreviewNames() { names_.read_each_directory_once(); }
  PreviewNames(const PreviewNames&) = delete;
  PreviewNames& operator=(const PreviewNames&) = delete;

  // What the run has left under a name.
  struct Met {
    bool touched = false;             // the run has taken the name away or built it
    std::optional<FileEntry> built;   // the file it built there (no name); none: nothing is there
  };

  // What the run has left under the name `path` ends in (its bytes from `name_start` on).
  Met find(std::string_view path, size_t name_start);

  // The run has taken the name away (deleted the file, or moved it elsewhere).
  void take_away(std::string_view path, size_t name_start);

  // The run has put a file with the status `entry` under the name.
  void build(std::string_view path, size_t name_start, const FileEntry& entry);

  void clear();

 private:
  // What a built file shows of its status: the source's.
  struct BuiltFile {
    uint64_t size = 0;
    int64_t write_time = 0;
    int64_t access_time = 0;
    int64_t create_time = 0;
    uint32_t attributes = 0;
  };

  // The key of a name: where the register keeps its record, which never moves.
  const char* key(std::string_view path, size_t name_start);

  // Every name touched is kept in the register, at the cost of its bytes (a large delete
  // keeps no more); the names that hold a built file have its status besides.
  BuiltNames names_;
  std::unordered_map<const char*, BuiltFile> built_;
};

// The names the preview of the current run has touched.
PreviewNames& run_preview_names();

}  // namespace fcore
