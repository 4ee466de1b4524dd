// The destination names a run has acted on, so that a later source of the same run that
// builds one of them again is recognised: a move never replaces what the run itself has just
// moved in, and a preview names the earlier source that builds the name.
//
// A name is kept as its directory and its own bytes. A directory is known by its device and
// inode, so that two spellings of one directory meet, whatever argument they come from; each
// spelling is read once a run, and a directory whose status cannot be read is known by its
// spelling alone, so that no name moved into it goes unkept. The names are packed one after
// another in large blocks and found through an open hash table of 8-byte slots, so a name
// costs its length and a few bytes more, and no allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fcore {

class BuiltNames {
 public:
  BuiltNames() = default;
  BuiltNames(const BuiltNames&) = delete;
  BuiltNames& operator=(const BuiltNames&) = delete;

  // Whether the run has kept the name `path` ends in (its bytes from `name_start` on, in the
  // directory before them): then the text kept with it (empty when none was), else nothing.
  // The text stays valid while the register lives.
  std::optional<std::string_view> find(std::string_view path, size_t name_start);

  // Keeps the name `path` ends in, with `note` (the source that built it, for a preview; may
  // be empty). A name kept already keeps its first note.
  void add(std::string_view path, size_t name_start, std::string_view note);

  // Forgets everything.
  void clear();

  // The directories stay as they are while the register lives (a preview makes none): a
  // directory whose status cannot be read is not read again, as it would be were the run to
  // make it.
  void read_each_directory_once() { read_once_ = true; }

  size_t size() const { return count_; }
  // The bytes this register holds: blocks, hash table and directory table.
  size_t bytes_held() const;

 private:
  struct DirectoryId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const DirectoryId&) const = default;
  };
  struct DirectoryHash {
    size_t operator()(const DirectoryId& id) const;
  };
  // What a spelling of a directory names: its identity once its status was read, and its
  // index once a name was kept in it.
  struct Spelling {
    DirectoryId id;
    bool read = false;
    bool tried = false;  // its status was asked for
    std::optional<uint32_t> index;
    bool shared = false;  // the index is found by the identity too
  };
  struct SpellingHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // The index of the directory `text` names, or nothing when it holds no kept name; `adding`
  // gives a directory met for the first time an index.
  std::optional<uint32_t> directory_index(std::string_view text, bool adding);
  // The entry of the spelling `text`, its status read if it was not yet.
  Spelling& spelling(std::string_view text);
  // The slot of the name (`directory`, `name`), empty or holding it.
  size_t slot_of(uint32_t directory, std::string_view name, uint64_t hash) const;
  // The record at `offset`: its directory, name and note.
  uint32_t record_directory(uint64_t offset) const;
  std::string_view record_name(uint64_t offset) const;
  std::string_view record_note(uint64_t offset) const;
  uint64_t append_record(uint32_t directory, std::string_view name, std::string_view note);
  void grow_table();

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t block_used_ = 0;             // bytes used in the last block
  std::vector<uint64_t> slots_;       // 0: empty; else the hash's top bits and offset + 1
  size_t count_ = 0;
  uint32_t directory_count_ = 0;
  std::unordered_map<DirectoryId, uint32_t, DirectoryHash> directory_indexes_;
  std::unordered_map<std::string, Spelling, SpellingHash, std::equal_to<>> spellings_;
  std::string last_text_;  // the spelling met last, and its entry (entries never move)
  Spelling* last_spelling_ = nullptr;
  bool read_once_ = false;
};

// The register of the current run.
BuiltNames& run_built_names();

}  // namespace fcore
