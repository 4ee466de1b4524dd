// JSON Lines for scripts: one object per line, built field by field into a text that the
// caller owns and writes out. Names are bytes, not text: a name that is valid UTF-8 is written
// as {"text": "..."}, any other as {"bytes": "<base64>"}, so that a reader gets back exactly
// the bytes of every name. Times are ISO 8601 in UTC with nanoseconds, numbers plain integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fcore {

// Whether `bytes` is well-formed UTF-8: no stray continuation byte, no cut sequence, no
// overlong form, no surrogate, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Appends `bytes` in base64 (the standard alphabet, with padding).
void append_base64(std::string& out, std::string_view bytes);

// Appends `text` as a JSON string, quotes included. Control characters and DEL are escaped;
// other bytes of valid UTF-8 are written as they are. A byte that is not part of a
// well-formed UTF-8 sequence becomes U+FFFD: for texts meant to be read (messages, causes),
// never for names, which go through `append_json_name`.
void append_json_string(std::string& out, std::string_view text);

// Appends a name as {"text":"..."} when it is valid UTF-8, else as {"bytes":"<base64>"}.
void append_json_name(std::string& out, std::string_view bytes);

// Appends the time `seconds` (since 1970-01-01 00:00:00 UTC, earlier times negative) and
// `nanoseconds` (0..999999999; larger values are held there) as a JSON string in ISO 8601:
// "2026-12-18T08:38:14.123456789Z". A year outside 0000..9999 gets its sign and as many
// digits as it needs ("+12024-...", "-0001-...").
void append_json_time(std::string& out, int64_t seconds, uint32_t nanoseconds);

// One JSON object on one line. Fields are appended in the order they are given; `finish`
// closes the object and ends the line. Keys are the writer's own ASCII words.
class JsonLine {
 public:
  explicit JsonLine(std::string& out);

  JsonLine& text(std::string_view key, std::string_view value);  // a readable text
  JsonLine& name(std::string_view key, std::string_view bytes);  // a name or path
  JsonLine& integer(std::string_view key, int64_t value);
  JsonLine& count(std::string_view key, uint64_t value);
  JsonLine& boolean(std::string_view key, bool value);
  JsonLine& time(std::string_view key, int64_t seconds, uint32_t nanoseconds);
  JsonLine& counts(std::string_view key, std::span<const uint64_t> values);  // [1,2,3]
  JsonLine& names(std::string_view key, std::span<const std::string> values);
  // An object as a field: `begin_object` opens it, its fields follow, `end_object` closes it.
  JsonLine& begin_object(std::string_view key);
  JsonLine& end_object();
  // Closes the object and appends the newline that ends the line.
  void finish();

 private:
  void key(std::string_view key);

  std::string& out_;
  bool first_ = true;  // no field yet in the innermost open object
};

}  // namespace fcore
