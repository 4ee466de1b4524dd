// Statistics and the listing line: counting the files a run worked on, measuring the
// cluster size of a drive, the leading fields of each file's listing line (time, size,
// attributes, disk usage) and the closing statistics written after the last argument.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/fcore.h"

namespace fcore {

// Zeroes the counters; the cluster size measured last stays.
void stats_clear(RunStats& stats);

// Counts one file of `size` bytes: its bytes, and its clusters while a cluster size is known.
void stats_add_file(uint64_t size, RunStats& stats);

// Measures the allocation unit of the drive of `directory` (a walk's drive and directory
// text) into `cluster_bytes`. Returns 0, or non-zero (and `cluster_bytes` 0) when the
// drive cannot be queried.
int measure_cluster(std::string_view directory, RunStats& stats);

// Free space and total size in KB of the drive of `directory`; 0 when it cannot be queried.
uint64_t drive_free_kb(std::string_view directory);
// The same for a file that adds `needed_bytes` there: taken from a recent query while that
// still covers the file (queried afresh otherwise, so a figure that falls short is always a
// fresh one); a figure that covers it is lowered by the file's share for the next file,
// unless the caller only looks.
enum class SpaceClaim { claim, look };
uint64_t drive_free_kb_for(std::string_view directory, uint64_t needed_bytes,
                           SpaceClaim how = SpaceClaim::claim);
uint64_t drive_total_kb(std::string_view directory);

// The leading fields of a file's listing line as the flag word asks for them: time with
// JABBER, size column (or "directory") with TALK, attribute letters with ATTRIBS, TALK and
// JABBER together, and the usage percentage with USAGE and a cluster size in `options`.
std::string listing_fields(const FileEntry& entry, uint32_t flags, const OptionSet& options);

// The path as `stream` shows it where that differs from the path's own bytes (on a
// terminal), else empty: work kept for a later showing keeps no second copy of a path that
// is shown as it is.
std::string shown_where_changed(std::string_view path, std::FILE* stream);

// The closing statistics: the count line with `word` ("moved", "listed", ...), or the
// "No files like" line with `pattern`, then the disk-usage line when clusters were counted.
void write_statistics(std::string_view word, std::FILE* stream, const RunStats& stats,
                      std::string_view pattern);

}  // namespace fcore
