/*
 * Counts the files of a run, turns drive queries into kilobyte figures and prints the closing
 * summary. A RunStats carries the state between calls: the cluster size has to be measured before
 * files are added, because each size is rounded up to whole clusters of it, and the summary later
 * divides the bytes by the space of those clusters. The free and total figures bypass RunStats and
 * come straight from the drive queries.
 */
#include "core/frame/stats.h"

#include "core/frame/number_text.h"
#include "core/options/charcase.h"
#include "core/platform/console.h"
#include "core/platform/drives.h"

namespace fcore {

// Signed change in bytes that write_statistics shows in parentheses; zero leaves the parentheses
// out.
int64_t net_growth = 0;
std::optional<std::string> dest_drive;

namespace {

// Space in KB of `count` units of `unit` bytes, in the unit's own order of operations so
// that neither a small nor a large unit loses the count.
uint64_t kilobytes(uint64_t unit, uint64_t count) {
  if (unit == 1024) return count;
  // Dividing first keeps the product small: 10 units of 4096 give 4 * 10 = 40. Units below 1024
  // multiply first, as the division would yield 0.
  if (unit > 1024) return unit / 1024 * count;
  return count * unit / 1024;
}

const char* plural_s(uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

void stats_clear(RunStats& stats) {
  stats.directories = 0;
  stats.files = 0;
  stats.bytes = 0;
  stats.clusters = 0;
}

void stats_add_file(uint64_t size, RunStats& stats) {
  ++stats.files;
  if (size == 0) return;
  // Rounds up: 4097 bytes in clusters of 4096 take 4096 / 4096 + 1 = 2. Size 0 has returned above,
  // where size - 1 would wrap.
  if (stats.cluster_bytes != 0) stats.clusters += (size - 1) / stats.cluster_bytes + 1;
  stats.bytes += size;
}

int measure_cluster(std::string_view directory, RunStats& stats) {
  DriveSpace space;
  if (!disk_free_space(directory, space)) {
    // Zero turns off cluster counting in stats_add_file.
    stats.cluster_bytes = 0;
    return 1;
  }
  stats.cluster_bytes = space.cluster_bytes;
  return 0;
}

uint64_t drive_free_kb(std::string_view directory) {
  DriveSpace space;
  if (!disk_free_space(directory, space)) return 0;
  return kilobytes(space.cluster_bytes, space.free_clusters);
}

uint64_t drive_free_kb_for(std::string_view directory, uint64_t needed_bytes, SpaceClaim how) {
  DriveSpace space;
  if (!recent_disk_space(directory, needed_bytes, space)) return 0;
  const uint64_t free_kb = kilobytes(space.cluster_bytes, space.free_clusters);
  // The need is rounded up to whole KB, so 1025 bytes require 2.
  if (how == SpaceClaim::claim && needed_bytes > 0 && free_kb >= (needed_bytes - 1) / 1024 + 1) {
    claim_disk_space(directory, needed_bytes);
  }
  return free_kb;
}

uint64_t drive_total_kb(std::string_view directory) {
  DriveSpace space;
  if (!disk_free_space(directory, space)) return 0;
  return kilobytes(space.cluster_bytes, space.total_clusters);
}

void write_statistics(std::string_view word, std::FILE* stream, const RunStats& stats,
                      std::string_view pattern) {
  const std::string shown_word(word);
  if (stats.files == 0) {
    const std::string shown = display_name(pattern, stream);
    std::fprintf(stream, "No files like '%s' %s\n", shown.c_str(), shown_word.c_str());
  } else {
    std::fprintf(stream, "%s file%s and %s director%s with %s byte%s",
                 format_count(stats.files, -31).c_str(), plural_s(stats.files),
                 format_count(stats.directories, -31).c_str(), stats.directories == 1 ? "y" : "ies",
                 format_count(stats.bytes, -31).c_str(), plural_s(stats.bytes));
    if (net_growth != 0) {
      // The magnitude of the most negative value still fits the unsigned count.
      const uint64_t magnitude = net_growth < 0 ? static_cast<uint64_t>(-(net_growth + 1)) + 1
                                                : static_cast<uint64_t>(net_growth);
      std::fprintf(stream, " (%c%s byte%s)", net_growth < 0 ? '-' : '+',
                   format_count(magnitude, -31).c_str(), net_growth == 1 ? "" : "s");
    }
    std::fprintf(stream, " %s\n", shown_word.c_str());
  }
  if (stats.clusters != 0 && stats.cluster_bytes != 0) {
    // Hundredths of a percent: 5000 bytes in two 4096-byte clusters give 6103, shown as 61,03%.
    const uint64_t used = 10000 * stats.bytes / (stats.clusters * stats.cluster_bytes);
    std::fprintf(stream, "disk usage: %2lu,%02lu%%, cluster size: %s bytes\n",
                 static_cast<unsigned long>(used / 100), static_cast<unsigned long>(used % 100),
                 format_count(stats.cluster_bytes, -31).c_str());
  }
}

}  // namespace fcore
