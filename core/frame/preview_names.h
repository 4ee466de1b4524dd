// What a preview has done so far to the names of its run, so that each later file of the
// run meets a name as the real run would have left it: a name that a delete or a move took
// away holds nothing any more, and a name that a copy or a move built holds the file put
// there, whose status is its source's. Names are known as the register of built names knows
// them (one directory however it is spelt).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/frame/built_names.h"
#include "core/select/file_entry.h"

namespace fcore {

class PreviewNames {
 public:
  // What the run has left under a name.
  struct Met {
    bool touched = false;                // the run has taken the name away or built it
    const FileEntry* built = nullptr;    // the file it built there; null: nothing is there
  };

  // What the run has left under the name `path` ends in (its bytes from `name_start` on).
  // The entry stays valid until the name is touched again.
  Met find(std::string_view path, size_t name_start);

  // The run has taken the name away (deleted the file, or moved it elsewhere).
  void take_away(std::string_view path, size_t name_start);

  // The run has put a file with the status `entry` under the name.
  void build(std::string_view path, size_t name_start, const FileEntry& entry);

  void clear();

 private:
  // The key of a name: where the register keeps its record, which never moves.
  const char* key(std::string_view path, size_t name_start);

  BuiltNames names_;
  std::unordered_map<const char*, std::optional<FileEntry>> states_;
};

// The names the preview of the current run has touched.
PreviewNames& run_preview_names();

}  // namespace fcore
