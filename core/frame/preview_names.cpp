/*
 * Answers what a preview has left under a name from two stores: a register of the names touched,
 * and a map of the status of those holding a built file. A name in the register but not in the map
 * was taken away. The map's keys are addresses of register records, so both are cleared together.
 */
#include "core/frame/preview_names.h"

namespace fcore {

PreviewNames::Met PreviewNames::find(std::string_view path, size_t name_start) {
  if (names_.size() == 0) return {};
  const std::optional<std::string_view> record = names_.find(path, name_start);
  if (!record.has_value()) return {};
  Met met;
  met.touched = true;
  const auto built = built_.find(record->data());
  if (built != built_.end()) {
    FileEntry& entry = met.built.emplace();
    entry.size = built->second.size;
    entry.write_time = built->second.write_time;
    entry.access_time = built->second.access_time;
    entry.create_time = built->second.create_time;
    entry.attributes = built->second.attributes;
    // One link even where the source has 3: the kept status holds no link count.
    entry.links = 1;
  }
  return met;
}

const char* PreviewNames::key(std::string_view path, size_t name_start) {
  names_.add(path, name_start, "");
  const std::optional<std::string_view> record = names_.find(path, name_start);
  return record.has_value() ? record->data() : nullptr;
}

void PreviewNames::take_away(std::string_view path, size_t name_start) {
  // Getting the key already registers the name as touched; the erase drops a file built there
  // earlier.
  if (const char* name = key(path, name_start)) built_.erase(name);
}

void PreviewNames::build(std::string_view path, size_t name_start, const FileEntry& entry) {
  if (const char* name = key(path, name_start)) {
    built_[name] = BuiltFile{entry.size, entry.write_time, entry.access_time, entry.create_time,
                             entry.attributes};
  }
}

void PreviewNames::clear() {
  built_.clear();
  names_.clear();
}

PreviewNames& run_preview_names() {
  static PreviewNames names;
  return names;
}

}  // namespace fcore
