#include "core/frame/built_names.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "core/platform/files.h"

namespace fcore {

namespace {

// Records are packed into blocks of this size; a record never spans two blocks.
constexpr size_t block_size = size_t{1} << 20;

// A record: directory index (4 bytes), name length and note length (2 bytes each), the name,
// the note.
constexpr size_t record_head = 8;
constexpr size_t longest_text = 0xFFFF;

// A slot holds the record's offset plus one in its low bits and the top bits of the name's
// hash above them, so that most slots of other names are passed over without reading their
// record.
constexpr unsigned offset_bits = 40;
constexpr uint64_t offset_mask = (uint64_t{1} << offset_bits) - 1;

constexpr size_t first_table_size = 1024;  // slots; always a power of two

uint64_t mix(uint64_t value) {
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9ULL;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebULL;
  value ^= value >> 31;
  return value;
}

uint64_t name_hash(uint32_t directory, std::string_view name) {
  return mix(std::hash<std::string_view>{}(name) ^ (uint64_t{directory} << 32 | directory));
}

uint64_t slot_tag(uint64_t hash) { return hash & ~offset_mask; }

// The directory text of a path's name: what lies before `name_start` without its final
// separator ("." when nothing does).
std::string_view directory_text(std::string_view path, size_t name_start) {
  std::string_view text = path.substr(0, std::min(name_start, path.size()));
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return text.empty() ? std::string_view(".") : text;
}

uint16_t read_u16(const char* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

size_t BuiltNames::DirectoryHash::operator()(const DirectoryId& id) const {
  return static_cast<size_t>(mix(id.device * 0x9e3779b97f4a7c15ULL ^ id.inode));
}

BuiltNames::Spelling& BuiltNames::spelling(std::string_view text) {
  // The names of one directory come one after another: most calls meet the spelling before.
  if (last_spelling_ == nullptr || text != last_text_) {
    auto known = spellings_.find(text);
    if (known == spellings_.end()) known = spellings_.emplace(std::string(text), Spelling()).first;
    last_text_ = text;
    last_spelling_ = &known->second;
  }
  Spelling& entry = *last_spelling_;
  // A directory that is not there yet (the move makes it) is read again until it is.
  if (!entry.read && !(read_once_ && entry.tried)) {
    entry.tried = true;
    SystemStatus status;
    const LastError kept = last_error();
    entry.read = path_status(text, &status) == 0;
    restore_last_error(kept);
    if (entry.read) entry.id = DirectoryId{status.device, status.inode};
  }
  return entry;
}

std::optional<uint32_t> BuiltNames::directory_index(std::string_view text, bool adding) {
  Spelling& entry = spelling(text);
  // Another spelling of the same directory may have given it its index.
  if (!entry.index.has_value() && entry.read) {
    const auto known = directory_indexes_.find(entry.id);
    if (known != directory_indexes_.end()) entry.index = known->second;
  }
  if (!entry.index.has_value()) {
    if (!adding) return std::nullopt;
    // A directory whose status cannot be read is known by this spelling only, until it can.
    entry.index = directory_count_++;
  }
  if (entry.read && !entry.shared) {
    directory_indexes_.emplace(entry.id, *entry.index);
    entry.shared = true;
  }
  return entry.index;
}

uint32_t BuiltNames::record_directory(uint64_t offset) const {
  uint32_t directory;
  std::memcpy(&directory, blocks_[offset / block_size].get() + offset % block_size,
              sizeof directory);
  return directory;
}

std::string_view BuiltNames::record_name(uint64_t offset) const {
  const char* record = blocks_[offset / block_size].get() + offset % block_size;
  return {record + record_head, read_u16(record + 4)};
}

std::string_view BuiltNames::record_note(uint64_t offset) const {
  const char* record = blocks_[offset / block_size].get() + offset % block_size;
  return {record + record_head + read_u16(record + 4), read_u16(record + 6)};
}

size_t BuiltNames::slot_of(uint32_t directory, std::string_view name, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot & ~offset_mask) != slot_tag(hash)) continue;
    const uint64_t offset = (slot & offset_mask) - 1;
    if (record_directory(offset) == directory && record_name(offset) == name) return i;
  }
}

uint64_t BuiltNames::append_record(uint32_t directory, std::string_view name,
                                   std::string_view note) {
  const size_t length = record_head + name.size() + note.size();
  if (blocks_.empty() || block_used_ + length > block_size) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block_size));
    block_used_ = 0;
  }
  char* record = blocks_.back().get() + block_used_;
  const auto name_length = static_cast<uint16_t>(name.size());
  const auto note_length = static_cast<uint16_t>(note.size());
  std::memcpy(record, &directory, sizeof directory);
  std::memcpy(record + 4, &name_length, sizeof name_length);
  std::memcpy(record + 6, &note_length, sizeof note_length);
  std::memcpy(record + record_head, name.data(), name.size());
  std::memcpy(record + record_head + name.size(), note.data(), note.size());
  const uint64_t offset = (blocks_.size() - 1) * block_size + block_used_;
  block_used_ += length;
  return offset;
}

void BuiltNames::grow_table() {
  std::vector<uint64_t> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? first_table_size : old.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (const uint64_t slot : old) {
    if (slot == 0) continue;
    const uint64_t offset = (slot & offset_mask) - 1;
    size_t i = static_cast<size_t>(name_hash(record_directory(offset), record_name(offset))) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::optional<std::string_view> BuiltNames::find(std::string_view path, size_t name_start) {
  if (count_ == 0 || name_start > path.size()) return std::nullopt;
  const std::string_view name = path.substr(name_start);
  // No name that long was ever kept: no directory entry can hold one.
  if (name.size() > longest_text) return std::nullopt;
  const std::optional<uint32_t> directory =
      directory_index(directory_text(path, name_start), false);
  if (!directory.has_value()) return std::nullopt;
  const uint64_t slot = slots_[slot_of(*directory, name, name_hash(*directory, name))];
  if (slot == 0) return std::nullopt;
  return record_note((slot & offset_mask) - 1);
}

void BuiltNames::add(std::string_view path, size_t name_start, std::string_view note) {
  if (name_start > path.size()) return;
  const std::string_view name = path.substr(name_start);
  if (name.size() > longest_text) return;
  const std::optional<uint32_t> directory =
      directory_index(directory_text(path, name_start), true);
  if (!directory.has_value()) return;
  // At most three quarters of the slots are taken, so a search always ends at an empty one.
  if ((count_ + 1) * 4 > slots_.size() * 3) grow_table();
  const uint64_t hash = name_hash(*directory, name);
  const size_t i = slot_of(*directory, name, hash);
  if (slots_[i] != 0) return;
  const uint64_t offset = append_record(*directory, name, note.substr(0, longest_text));
  slots_[i] = slot_tag(hash) | (offset + 1);
  ++count_;
}

void BuiltNames::clear() {
  blocks_.clear();
  block_used_ = 0;
  slots_.clear();
  count_ = 0;
  directory_count_ = 0;
  directory_indexes_.clear();
  spellings_.clear();
  last_text_.clear();
  last_spelling_ = nullptr;
}

size_t BuiltNames::bytes_held() const {
  // A node of a map holds the entry, the link and the cached hash; a text longer than the
  // string's own room has a block of its own.
  constexpr size_t link = 2 * sizeof(void*);
  size_t texts = 0;
  for (const auto& entry : spellings_) {
    texts += sizeof entry + link + (entry.first.capacity() > 15 ? entry.first.capacity() + 1 : 0);
  }
  return blocks_.size() * block_size + slots_.capacity() * sizeof(uint64_t) +
         directory_indexes_.size() * (sizeof(std::pair<const DirectoryId, uint32_t>) + link) +
         directory_indexes_.bucket_count() * sizeof(void*) + texts +
         spellings_.bucket_count() * sizeof(void*);
}

BuiltNames& run_built_names() {
  static BuiltNames names;
  return names;
}

}  // namespace fcore
