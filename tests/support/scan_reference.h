// The hit lines a scan must give, found the slow and obvious way: for each word on its own,
// every byte of the content is visited in order; a newline raises the line number, then a
// start of the word there is a hit on that line. Shared by the scan's unit tests and its
// fuzz target.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/fileops/scan.h"

namespace scan_reference {

inline std::string expected_hits(std::string_view path, std::string_view content,
                                 const std::vector<fcore::ScanWord>& words) {
  std::string text;
  for (const fcore::ScanWord& word : words) {
    if (word.placeholder || word.text.empty()) continue;
    std::string line_text;
    unsigned long line = 1;
    for (size_t at = 0; at < content.size(); ++at) {
      if (content[at] == '\n') ++line;
      if (content.substr(at, word.text.size()) == word.text) {
        if (line_text.empty()) line_text = std::string(path) + "(" + word.text + ")";
        line_text += ", " + std::to_string(line);
      }
    }
    if (!line_text.empty()) text += line_text + "\n";
  }
  return text;
}

}  // namespace scan_reference
