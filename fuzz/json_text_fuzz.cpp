// Fuzz target of the JSON Lines writer. Input: any bytes. They are written as a name, as a
// readable text and as the path of a file record; the line must parse as one JSON object, the
// name must decode to exactly the input's bytes, and the text must be valid UTF-8. The first
// twelve bytes are also read as a time (seconds and nanoseconds), whose ISO 8601 form must
// give back the same instant.
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/services/json_records.h"
#include "core/services/json_text.h"
#include "fuzz/fuzz_support.h"

namespace {

using nlohmann::json;

json parse_one_line(const std::string& line) {
  FUZZ_CHECK(!line.empty() && line.back() == '\n');
  FUZZ_CHECK(line.find('\n') == line.size() - 1);
  json parsed = json::parse(line, nullptr, false);
  FUZZ_CHECK(!parsed.is_discarded());
  FUZZ_CHECK(parsed.is_object());
  return parsed;
}

std::string decode_base64(const std::string& text) {
  constexpr std::string_view digits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  FUZZ_CHECK(text.size() % 4 == 0);
  std::string bytes;
  uint32_t group = 0;
  int bits = 0;
  for (char ch : text) {
    if (ch == '=') break;
    const size_t value = digits.find(ch);
    FUZZ_CHECK(value != std::string_view::npos);
    group = group << 6 | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>(group >> bits & 0xFF));
    }
  }
  return bytes;
}

std::string name_bytes(const json& field) {
  FUZZ_CHECK(field.is_object() && field.size() == 1);
  if (field.contains("text")) return field["text"].get<std::string>();
  FUZZ_CHECK(field.contains("bytes"));
  return decode_base64(field["bytes"].get<std::string>());
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int64_t digits_value(std::string_view text) {
  int64_t value = 0;
  for (char ch : text) {
    FUZZ_CHECK(ch >= '0' && ch <= '9');
    value = value * 10 + (ch - '0');
  }
  return value;
}

// Reads "[+-]YYYY-MM-DDThh:mm:ss.nnnnnnnnnZ" back into seconds and nanoseconds.
void check_time(const std::string& text, int64_t seconds, uint32_t nanoseconds) {
  FUZZ_CHECK(text.size() >= 30 && text.back() == 'Z');
  const std::string_view tail = std::string_view(text).substr(text.size() - 26);
  FUZZ_CHECK(tail[0] == '-' && tail[3] == '-' && tail[6] == 'T' && tail[9] == ':' &&
             tail[12] == ':' && tail[15] == '.');
  std::string_view year_text = std::string_view(text).substr(0, text.size() - 26);
  const bool negative = year_text.starts_with('-');
  if (negative || year_text.starts_with('+')) year_text.remove_prefix(1);
  FUZZ_CHECK(year_text.size() >= 4);
  // Years beyond what 64-bit seconds reach cannot be read back in 64 bits; the others must
  // name the same instant.
  if (year_text.size() > 12) return;
  const int64_t year = negative ? -digits_value(year_text) : digits_value(year_text);
  const int64_t month = digits_value(tail.substr(1, 2));
  const int64_t day = digits_value(tail.substr(4, 2));
  FUZZ_CHECK(month >= 1 && month <= 12 && day >= 1 && day <= 31);
  const int64_t hour = digits_value(tail.substr(7, 2));
  const int64_t minute = digits_value(tail.substr(10, 2));
  const int64_t second = digits_value(tail.substr(13, 2));
  FUZZ_CHECK(hour < 24 && minute < 60 && second < 60);
  const int64_t nanos = digits_value(tail.substr(16, 9));
  FUZZ_CHECK(nanos == (nanoseconds > 999999999 ? 999999999 : nanoseconds));
  const int64_t within_day = hour * 3600 + minute * 60 + second;
  const int64_t days = days_from_civil(year, month, day);
  // seconds = days * 86400 + within_day, compared without overflowing.
  const int64_t remainder = seconds % 86400;
  const int64_t expected_days = seconds / 86400 - (remainder < 0 ? 1 : 0);
  const int64_t expected_within = remainder < 0 ? remainder + 86400 : remainder;
  FUZZ_CHECK(days == expected_days && within_day == expected_within);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);

  std::string line;
  fcore::JsonLine(line).name("name", bytes).text("message", bytes).finish();
  json parsed = parse_one_line(line);
  FUZZ_CHECK(name_bytes(parsed["name"]) == bytes);
  FUZZ_CHECK(parsed["name"].contains("text") == fcore::is_valid_utf8(bytes));
  const std::string message = parsed["message"].get<std::string>();
  FUZZ_CHECK(fcore::is_valid_utf8(message));
  if (fcore::is_valid_utf8(bytes)) FUZZ_CHECK(message == bytes);

  // A file record whose path and destination are the two halves of the input.
  const std::string_view path = bytes.substr(0, size / 2);
  const std::string_view destination = bytes.substr(size / 2);
  fcore::FileRecord record;
  record.tool = "fcopy";
  record.path = path;
  record.has_destination = true;
  record.destination = destination;
  record.action = fcore::FileAction::failed;
  record.error = {-3, bytes, bytes};
  line.clear();
  fcore::append_file_record(line, record);
  parsed = parse_one_line(line);
  FUZZ_CHECK(name_bytes(parsed["path"]) == path);
  FUZZ_CHECK(name_bytes(parsed["destination"]) == destination);

  if (size >= 12) {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    std::memcpy(&seconds, data, sizeof seconds);
    std::memcpy(&nanoseconds, data + sizeof seconds, sizeof nanoseconds);
    line.clear();
    fcore::JsonLine(line).time("mtime", seconds, nanoseconds).finish();
    parsed = parse_one_line(line);
    check_time(parsed["mtime"].get<std::string>(), seconds, nanoseconds);
  }
  return 0;
}
