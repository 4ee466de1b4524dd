// Reading JSON Lines back in the tests, with a real JSON parser and never by matching text:
// each line one object, and the bytes a name field carries, whichever form it took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Parses `line`, which must be one object followed by one newline and nothing else.
inline nlohmann::json parse_json_line(const std::string& line) {
  EXPECT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one object per line";
  nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << line;
  EXPECT_TRUE(parsed.is_object()) << line;
  return parsed;
}

// Every line of `text` (an output of JSON Lines, each line ended by a newline) as an object.
inline std::vector<nlohmann::json> parse_json_lines(const std::string& text) {
  std::vector<nlohmann::json> records;
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "the last line is not ended";
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end + 1;
    records.push_back(parse_json_line(text.substr(start, stop - start)));
    start = stop;
  }
  return records;
}

inline std::string decode_base64(const std::string& text) {
  constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  EXPECT_EQ(text.size() % 4, 0u) << "not base64: " << text;
  std::string bytes;
  uint32_t group = 0;
  int bits = 0;
  for (char ch : text) {
    if (ch == '=') break;
    const size_t value = digits.find(ch);
    EXPECT_NE(value, std::string_view::npos) << "not base64: " << text;
    group = group << 6 | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>(group >> bits & 0xFF));
    }
  }
  return bytes;
}

// The bytes a name field ({"text": ...} or {"bytes": base64}) carries.
inline std::string json_name_bytes(const nlohmann::json& field) {
  EXPECT_TRUE(field.is_object());
  EXPECT_EQ(field.size(), 1u);
  if (field.contains("text")) return field["text"].get<std::string>();
  return decode_base64(field.at("bytes").get<std::string>());
}

}  // namespace test_support
