// Expected closing lines of the tools: numbers grouped as they write them, the disk-usage line
// for files on a directory's file system, and fdel's freed-space line.
#pragma once

#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace e2e {

// "1.234" style, as the closing lines write numbers.
inline std::string grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ".");
  }
  return digits;
}

// The allocation unit of the file system that holds `path` (0 when it cannot be queried).
inline uint64_t cluster_bytes(const std::string& path) {
  struct statvfs figures;
  if (statvfs(path.c_str(), &figures) != 0) return 0;
  return figures.f_frsize;
}

// Clusters of `unit` bytes that files of the given sizes occupy, as the statistics count them.
inline uint64_t clusters_of(std::initializer_list<uint64_t> sizes, uint64_t unit) {
  uint64_t clusters = 0;
  for (uint64_t size : sizes) {
    if (size != 0) clusters += (size - 1) / unit + 1;
  }
  return clusters;
}

// The disk-usage line for files of the given sizes on a file system of clusters of `unit`.
inline std::string usage_line(std::initializer_list<uint64_t> sizes, uint64_t unit) {
  uint64_t bytes = 0;
  for (uint64_t size : sizes) bytes += size;
  const uint64_t used = 10000 * bytes / (clusters_of(sizes, unit) * unit);
  char text[128];
  std::snprintf(text, sizeof text, "disk usage: %2lu,%02lu%%, cluster size: %s bytes\n",
                static_cast<unsigned long>(used / 100), static_cast<unsigned long>(used % 100),
                grouped(unit).c_str());
  return text;
}

// fdel's freed-space line: the figure right-aligned in 14 columns and a blank.
inline std::string freed_line(uint64_t bytes) {
  const std::string figure = grouped(bytes);
  const std::string column =
      figure.size() < 14 ? std::string(14 - figure.size(), ' ') + figure : figure;
  return "at least " + column + "  byte(s) freed\n";
}

}  // namespace e2e
