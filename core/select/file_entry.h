// One directory entry as the directory search reports it.
#pragma once

#include <cstdint>
#include <string>

namespace fcore {

// System attribute bits of a `FileEntry`.
enum EntryAttribute : uint32_t {
  attr_read_only = 0x01,
  attr_hidden = 0x02,
  attr_system = 0x04,
  attr_volume = 0x08,
  attr_directory = 0x10,
  attr_archive = 0x20,
  attr_special = 0x40,  // device, FIFO or socket
  attr_compressed = 0x800
};

struct FileEntry {
  uint32_t attributes = 0;
  int64_t create_time = 0;  // seconds since 1970-01-01 00:00 UTC
  int64_t access_time = 0;
  int64_t write_time = 0;   // the time listings and date tests use
  uint64_t size = 0;
  uint64_t links = 0;       // the names the file has (hard links); 0 where unknown
  // The walk handed the entry over without its status: the directory listing called it a
  // plain file, and only that kind and the hidden mark are known; the times, the size, the
  // links and the read-only mark are 0 until whoever opens the file reads them.
  bool status_unread = false;
  std::string name;         // without directory
};

}  // namespace fcore
