#include "core/frame/preview_names.h"

namespace fcore {

PreviewNames::Met PreviewNames::find(std::string_view path, size_t name_start) {
  if (states_.empty()) return {};
  const std::optional<std::string_view> record = names_.find(path, name_start);
  if (!record.has_value()) return {};
  const auto state = states_.find(record->data());
  if (state == states_.end()) return {};
  return Met{true, state->second.has_value() ? &*state->second : nullptr};
}

const char* PreviewNames::key(std::string_view path, size_t name_start) {
  names_.add(path, name_start, "");
  const std::optional<std::string_view> record = names_.find(path, name_start);
  return record.has_value() ? record->data() : nullptr;
}

void PreviewNames::take_away(std::string_view path, size_t name_start) {
  if (const char* name = key(path, name_start)) states_[name].reset();
}

void PreviewNames::build(std::string_view path, size_t name_start, const FileEntry& entry) {
  const char* name = key(path, name_start);
  if (name == nullptr) return;
  FileEntry kept = entry;
  kept.name.clear();  // the name is the one it is found under
  states_[name] = std::move(kept);
}

void PreviewNames::clear() {
  states_.clear();
  names_.clear();
}

PreviewNames& run_preview_names() {
  static PreviewNames names;
  return names;
}

}  // namespace fcore
