/*
 * Builds JSON text by appending to a string the caller owns, with no tree in between. JsonLine
 * writes the punctuation and hands each value to an append function: readable texts go through
 * `append_json_string`, which replaces broken bytes, and names through `append_json_name`, which
 * keeps every byte by falling back to base64. Both rest on `utf8_sequence` to decide what is
 * well-formed. Times are computed here by integer arithmetic alone, without the C library's
 * calendar or time zone.
 */
#include "core/services/json_text.h"

#include <charconv>

namespace fcore {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when the first
// byte starts none.
size_t utf8_sequence(std::string_view bytes) {
  // `bytes` must not be empty, as the first byte is read before any check of the size. The cast
  // keeps bytes from 0x80 up from turning negative where char is signed.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;   // the range of the first continuation byte, which rules out
  unsigned char high = 0xBF;  // overlong forms, surrogates and values above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 80 would be an overlong form of U+0000; with `low` at A0 its second byte is refused.
    // In the same way ED A0 80, the first surrogate, fails against `high` at 9F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

constexpr char hex_digits[] = "0123456789abcdef";
constexpr char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

void append_escaped_byte(std::string& out, unsigned char ch) {
  switch (ch) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    default:
      break;
  }
  if (ch < 0x20 || ch == 0x7F) {
    out += "\\u00";
    out.push_back(hex_digits[ch >> 4]);
    out.push_back(hex_digits[ch & 0xF]);
    return;
  }
  out.push_back(static_cast<char>(ch));
}

// Must name each byte that `append_escaped_byte` changes, since a byte this function passes over
// is copied as it is.
bool needs_escape(unsigned char ch) { return ch < 0x20 || ch == '"' || ch == '\\' || ch == 0x7F; }

// Appends `text`, which is valid UTF-8 where `replace` is false, between quotes.
void append_quoted(std::string& out, std::string_view text, bool replace) {
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    // Plain ASCII runs go in one append.
    size_t run = pos;
    while (run < text.size()) {
      const auto ch = static_cast<unsigned char>(text[run]);
      if (ch >= 0x80 || needs_escape(ch)) break;
      ++run;
    }
    out.append(text, pos, run - pos);
    pos = run;
    if (pos == text.size()) break;
    const auto ch = static_cast<unsigned char>(text[pos]);
    if (ch < 0x80) {
      append_escaped_byte(out, ch);
      ++pos;
      continue;
    }
    const size_t length = utf8_sequence(text.substr(pos));
    // Only one byte is skipped, so that a good sequence right after a bad byte is still found. A
    // cut sequence E2 82 at the end therefore gives two replacement characters. With `replace`
    // false the byte would be dropped, so that mode needs text already checked.
    if (length == 0) {
      if (replace) out += replacement_character;
      ++pos;
      continue;
    }
    out.append(text, pos, length);
    pos += length;
  }
  out.push_back('"');
}

template <typename Number>
void append_number(std::string& out, Number value) {
  // The longest 64-bit number takes 20 characters, sign included, so the conversion always fits
  // and its error code needs no check.
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

// Appends `value` with at least `width` digits, zeros in front.
void append_padded(std::string& out, uint64_t value, size_t width) {
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
  const size_t length = static_cast<size_t>(written.ptr - digits);
  // The width is a minimum and cuts nothing: 7 at width 2 gives "07", while 12024 at width 4 keeps
  // its five digits.
  if (length < width) out.append(width - length, '0');
  out.append(digits, length);
}

constexpr int64_t seconds_per_day = 86400;
constexpr uint32_t nanoseconds_per_second = 1000000000;

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The calendar date (proleptic Gregorian) of `days` since 1970-01-01.
CivilDate civil_from_days(int64_t days) {
  // Counted from 0000-03-01 in eras of 400 years (146097 days), so that the leap day ends
  // each year of the count.
  const int64_t shifted = days + 719468;
  // Division rounds towards zero, so negative days are moved down first: -1 becomes -146097 and
  // gives era -1, with day 146096 of that era. `day_of_era` thus stays within 0..146096.
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const int64_t day_of_era = shifted - era * 146097;
  // The corrections take out the leap days before dividing by 365. Day 1460 is the leap day that
  // ends year 3: (1460 - 1) / 365 gives 3, where a plain division would give 4.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // March to July make 153 days, and that pattern of month lengths repeats from August. Day 31 of
  // the year gives (155 + 2) / 153 = 1, April, and then day 31 - 31 + 1 = 1.
  const int64_t month_index = (5 * day_of_year + 2) / 153;  // 0 = March
  const auto day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  // January and February close a year that began the March before, so they belong to the next
  // calendar year. For 1970-01-01 the era is 4, the year of the era 369 and the month 1: 369 +
  // 1600 + 1 = 1970.
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    // A shortcut for ASCII that gives the same answer as `utf8_sequence`. Empty input passes the
    // loop and counts as valid.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const size_t length = utf8_sequence(bytes.substr(pos));
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

void append_base64(std::string& out, std::string_view bytes) {
  const auto byte = [&](size_t i) {
    // Going through unsigned char matters: a negative char widened directly would set all the
    // higher bits and spoil the group.
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  size_t pos = 0;
  for (; pos + 3 <= bytes.size(); pos += 3) {
    const uint32_t group = byte(pos) << 16 | byte(pos + 1) << 8 | byte(pos + 2);
    out.push_back(base64_digits[group >> 18 & 0x3F]);
    out.push_back(base64_digits[group >> 12 & 0x3F]);
    out.push_back(base64_digits[group >> 6 & 0x3F]);
    out.push_back(base64_digits[group & 0x3F]);
  }
  const size_t left = bytes.size() - pos;
  if (left == 0) return;
  // One or two bytes are left, and the second is read only when it exists. The missing bits are
  // zero and '=' fills the group to four characters: "M" gives "TQ==" and "Ma" gives "TWE=".
  const uint32_t group = byte(pos) << 16 | (left == 2 ? byte(pos + 1) << 8 : 0);
  out.push_back(base64_digits[group >> 18 & 0x3F]);
  out.push_back(base64_digits[group >> 12 & 0x3F]);
  out.push_back(left == 2 ? base64_digits[group >> 6 & 0x3F] : '=');
  out.push_back('=');
}

void append_json_string(std::string& out, std::string_view text) { append_quoted(out, text, true); }

void append_json_name(std::string& out, std::string_view bytes) {
  // The check comes first because `append_quoted` without replacement would lose broken bytes.
  if (is_valid_utf8(bytes)) {
    out += "{\"text\":";
    append_quoted(out, bytes, false);
  } else {
    out += "{\"bytes\":\"";
    append_base64(out, bytes);
    out.push_back('"');
  }
  out.push_back('}');
}

void append_json_time(std::string& out, int64_t seconds, uint32_t nanoseconds) {
  // A larger value would print more than the nine digits of the fraction.
  if (nanoseconds >= nanoseconds_per_second) nanoseconds = nanoseconds_per_second - 1;
  int64_t days = seconds / seconds_per_day;
  int64_t in_day = seconds % seconds_per_day;
  // The remainder of a negative time is negative, so a day is borrowed: -1 second becomes day -1
  // and second 86399, which is 1969-12-31T23:59:59.
  if (in_day < 0) {
    in_day += seconds_per_day;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  out.push_back('"');
  if (date.year < 0) {
    out.push_back('-');
    append_padded(out, static_cast<uint64_t>(-date.year), 4);
  } else {
    if (date.year > 9999) out.push_back('+');
    append_padded(out, static_cast<uint64_t>(date.year), 4);
  }
  out.push_back('-');
  append_padded(out, date.month, 2);
  out.push_back('-');
  append_padded(out, date.day, 2);
  out.push_back('T');
  append_padded(out, static_cast<uint64_t>(in_day / 3600), 2);
  out.push_back(':');
  append_padded(out, static_cast<uint64_t>(in_day / 60 % 60), 2);
  out.push_back(':');
  append_padded(out, static_cast<uint64_t>(in_day % 60), 2);
  out.push_back('.');
  append_padded(out, nanoseconds, 9);
  out += "Z\"";
}

// Keeps a reference to `out`, which must outlive this object. The brace opened here is closed only
// by `finish`, not by a destructor.
JsonLine::JsonLine(std::string& out) : out_(out) { out_.push_back('{'); }

void JsonLine::key(std::string_view key) {
  // The comma goes before every field but the first of its object, so no field needs to know
  // whether another follows.
  if (!first_) out_.push_back(',');
  first_ = false;
  append_quoted(out_, key, true);
  out_.push_back(':');
}

JsonLine& JsonLine::text(std::string_view key_text, std::string_view value) {
  key(key_text);
  append_json_string(out_, value);
  return *this;
}

JsonLine& JsonLine::name(std::string_view key_text, std::string_view bytes) {
  key(key_text);
  append_json_name(out_, bytes);
  return *this;
}

JsonLine& JsonLine::integer(std::string_view key_text, int64_t value) {
  key(key_text);
  append_number(out_, value);
  return *this;
}

JsonLine& JsonLine::count(std::string_view key_text, uint64_t value) {
  key(key_text);
  append_number(out_, value);
  return *this;
}

JsonLine& JsonLine::boolean(std::string_view key_text, bool value) {
  key(key_text);
  out_ += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::time(std::string_view key_text, int64_t seconds, uint32_t nanoseconds) {
  key(key_text);
  append_json_time(out_, seconds, nanoseconds);
  return *this;
}

JsonLine& JsonLine::counts(std::string_view key_text, std::span<const uint64_t> values) {
  key(key_text);
  out_.push_back('[');
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out_.push_back(',');
    append_number(out_, values[i]);
  }
  out_.push_back(']');
  return *this;
}

JsonLine& JsonLine::names(std::string_view key_text, std::span<const std::string> values) {
  key(key_text);
  out_.push_back('[');
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out_.push_back(',');
    append_json_name(out_, values[i]);
  }
  out_.push_back(']');
  return *this;
}

JsonLine& JsonLine::begin_object(std::string_view key_text) {
  key(key_text);
  out_.push_back('{');
  // The first field inside must get no comma, although the outer object already has fields.
  first_ = true;
  return *this;
}

JsonLine& JsonLine::end_object() {
  out_.push_back('}');
  // The object just closed is itself a field of the outer one, so the next field needs a comma
  // even if the inner object stayed empty. That is why one flag is enough for any depth.
  first_ = false;
  return *this;
}

// Closes a single brace, so each `begin_object` must have met its `end_object` before this call.
void JsonLine::finish() { out_ += "}\n"; }

}  // namespace fcore
