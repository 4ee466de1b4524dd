// Expected output of the tools, built the way they lay out a listing line: the size column,
// names padded to 16 characters, and the pair tools' arrow between source and destination.
#pragma once

#include <string>

namespace e2e {

inline std::string pad16(const std::string& name) {
  return name.size() >= 16 ? name : name + std::string(16 - name.size(), ' ');
}

// The size column: the grouped number right-aligned in 14 characters, then a blank.
inline std::string size_column(const std::string& grouped) {
  return std::string(14 - grouped.size(), ' ') + grouped + " ";
}

// The listing line of one pair as written with TALK, before the size difference and result.
inline std::string pair_line(const std::string& size, const std::string& source, const std::string& arrow,
                             const std::string& dest) {
  return size_column(size) + pad16(source) + arrow + pad16(dest);
}

// The first line of a text with its line end ("" stays "").
inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

}  // namespace e2e
