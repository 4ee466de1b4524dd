/*
 * Splits byte strings into characters and derives from them their case, a key for comparing and a
 * text for display. char_length is the base: display_path, char_count and the UTF-8 branch of
 * display_name step by it, and as it gives at least 1 inside the text, those loops move on even
 * over malformed bytes. Single bytes then take their case from the code page tables, longer
 * sequences from decode and the utf8proc mappings, with append_utf8 turning a result back into
 * bytes. The functions share only constant tables, so no order of calls is needed.
 */
#include "core/options/charcase.h"

#include <utf8proc.h>

namespace fcore {

namespace {

constexpr unsigned oem_page = 1;
constexpr unsigned ansi_page = 2;

// No byte is a lower letter in one row and an upper letter in another, even across the two pages.
// With both pages selected a byte therefore has one case at most, which letter_case relies on.
struct CasePair {
  unsigned char lower;
  unsigned char upper;
  unsigned page;
};

// The national letters of the two 8-bit code pages; a-z / A-Z are known to every set.
constexpr CasePair national_pairs[] = {
    {0x81, 0x9A, oem_page},  {0x84, 0x8E, oem_page},  {0x94, 0x99, oem_page},
    {0xE4, 0xC4, ansi_page}, {0xF6, 0xD6, ansi_page}, {0xFC, 0xDC, ansi_page},
};

// Searched by `ansi` only, so each ansi value may appear once; a second row for it would never be
// reached.
struct OemPair {
  unsigned char ansi;
  unsigned char oem;
};

constexpr OemPair oem_pairs[] = {
    {0xA7, 0x15}, {0xB0, 0xF8}, {0xC4, 0x8E}, {0xD6, 0x99}, {0xDC, 0x9A},
    {0xDF, 0xE1}, {0xE4, 0x84}, {0xF6, 0x94}, {0xFC, 0x81},
};

// Keys of stray bytes carry this bit, which no code point has, so that a byte that is not
// UTF-8 never folds equal to a well-formed character.
constexpr uint32_t stray_byte_key = 0x80000000u;

unsigned effective_pages(unsigned page_set) { return page_set == 0 ? oem_page : page_set; }

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

unsigned char byte_at(std::string_view text, size_t pos) {
  return static_cast<unsigned char>(text[pos]);
}

// Code point of the well-formed sequence of `length` bytes at `pos`.
uint32_t decode(std::string_view text, size_t pos, size_t length) {
  const unsigned char lead = byte_at(text, pos);
  if (length == 1) return lead;
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. C3 A4 gives 3, then (3 << 6) | 0x24 = 0xE4.
  uint32_t code = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) code = (code << 6) | (byte_at(text, pos + i) & 0x3Fu);
  return code;
}

// The inverse of decode. 0xE4 is below 0x800, so it becomes 0xC0 | 3 and 0x80 | 0x24, that is C3
// A4.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

uint32_t unicode_upper(uint32_t code) {
  return static_cast<uint32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(code)));
}

uint32_t unicode_lower(uint32_t code) {
  return static_cast<uint32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(code)));
}

enum class LetterCase { none, lower, upper };

// Case of a character for the display form: bytes by the code page tables (set 7), well-formed
// multi-byte characters by their Unicode mappings.
LetterCase letter_case(std::string_view text, size_t pos, size_t length) {
  if (length == 1) {
    const unsigned char ch = byte_at(text, pos);
    if (is_lower_letter(ch, all_code_pages)) return LetterCase::lower;
    if (is_upper_letter(ch, all_code_pages)) return LetterCase::upper;
    return LetterCase::none;
  }
  const uint32_t code = decode(text, pos, length);
  // A character that some mapping changes in both directions, such as the titlecase U+01C5, counts
  // as lower because this test comes first.
  if (unicode_upper(code) != code) return LetterCase::lower;
  if (unicode_lower(code) != code) return LetterCase::upper;
  return LetterCase::none;
}

// The character at `pos` mapped to the other case, as text.
std::string switched_case(std::string_view text, size_t pos, size_t length, LetterCase from) {
  if (length == 1) {
    const unsigned char ch = byte_at(text, pos);
    const unsigned char mapped = from == LetterCase::lower ? upper_char(ch, all_code_pages)
                                                           : lower_char(ch, all_code_pages);
    return std::string(1, static_cast<char>(mapped));
  }
  const uint32_t code = decode(text, pos, length);
  std::string out;
  append_utf8(out, from == LetterCase::lower ? unicode_upper(code) : unicode_lower(code));
  return out;
}

}  // namespace

// The a-z test comes before the page set is looked at, so ASCII letters map whatever `page_set`
// holds. A byte without a matching row comes back unchanged, and is_lower_letter takes that as
// "not a lower letter".
unsigned char upper_char(unsigned char ch, unsigned page_set) {
  if (ch >= 'a' && ch <= 'z') return static_cast<unsigned char>(ch - 'a' + 'A');
  const unsigned pages = effective_pages(page_set);
  for (const CasePair& pair : national_pairs) {
    if (pair.lower == ch && (pages & pair.page) != 0) return pair.upper;
  }
  return ch;
}

unsigned char lower_char(unsigned char ch, unsigned page_set) {
  if (ch >= 'A' && ch <= 'Z') return static_cast<unsigned char>(ch - 'A' + 'a');
  const unsigned pages = effective_pages(page_set);
  for (const CasePair& pair : national_pairs) {
    if (pair.upper == ch && (pages & pair.page) != 0) return pair.lower;
  }
  return ch;
}

bool is_lower_letter(unsigned char ch, unsigned page_set) {
  return upper_char(ch, page_set) != ch;
}

bool is_upper_letter(unsigned char ch, unsigned page_set) {
  return lower_char(ch, page_set) != ch;
}

unsigned char oem_char(unsigned char ch) {
  for (const OemPair& pair : oem_pairs) {
    if (pair.ansi == ch) return pair.oem;
  }
  return ch;
}

void display_path(std::string& path) {
  std::string out;
  out.reserve(path.size());
  bool in_word = false;
  bool in_extension = false;
  size_t length = 0;
  for (size_t pos = 0; pos < path.size(); pos += length) {
    length = char_length(path, pos);
    const char ch = path[pos];
    if (length == 1 && (ch == '.' || ch == '/' || ch == ':' || ch == '\\')) {
      out.push_back(ch == '\\' ? '/' : ch);
      in_word = false;
      // Only these four separators change in_extension, so digits inside an extension do not end
      // it.
      in_extension = ch == '.';
      continue;
    }
    const LetterCase letter = letter_case(path, pos, length);
    if (letter == LetterCase::none) {
      out.append(path, pos, length);
      // A digit or other non-letter ends the word, so the next letter is a capital again: "a1b"
      // becomes "A1B".
      in_word = false;
      continue;
    }
    // A word starts with a capital and goes on in lower case; an extension is all capitals,
    // since in_word never turns on there.
    const bool switch_case = letter == LetterCase::lower ? !in_word : in_word;
    if (switch_case) {
      out += switched_case(path, pos, length, letter);
    } else {
      out.append(path, pos, length);
    }
    if (!in_extension) in_word = true;
  }
  path = std::move(out);
}

// Going byte by byte cannot damage a multi-byte character, since all bytes of such a sequence are
// 0x80 or above.
void to_backslashes(std::string& text) {
  for (char& ch : text) {
    if (ch == '\\') ch = '/';
  }
}

size_t char_length(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const unsigned char lead = byte_at(text, pos);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 A0 80 is U+0800, the first code point that needs three bytes; ED 9F BF is U+D7FF, the
    // last before the surrogates.
    if (lead == 0xE0) second_min = 0xA0;
    if (lead == 0xED) second_max = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;
    if (lead == 0xF4) second_max = 0x8F;
  } else {
    // Continuation bytes without a lead, C0 and C1 (overlong forms only) and F5 to FF cannot start
    // a sequence.
    return 1;
  }
  // A sequence cut off by the end of the text yields its lead as a stray byte. The subtraction
  // cannot wrap, as `pos` was checked against the size above.
  if (text.size() - pos < length) return 1;
  const unsigned char second = byte_at(text, pos + 1);
  // Giving 1 rather than the expected length keeps what follows a broken lead: in E2 41 the E2 is
  // stray and the "A" is still read.
  if (second < second_min || second > second_max) return 1;
  for (size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte_at(text, pos + i))) return 1;
  }
  return length;
}

size_t char_count(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos += char_length(text, pos)) ++count;
  return count;
}

uint32_t fold_char(std::string_view text, size_t pos, size_t* length) {
  const size_t size = char_length(text, pos);
  if (length != nullptr) *length = size;
  // Key 0 is also the key of a NUL byte, so only a length of 0 tells the end of the text.
  if (size == 0) return 0;
  const unsigned char lead = byte_at(text, pos);
  if (lead < 0x80) return lower_char(lead, all_code_pages);
  if (size == 1) return stray_byte_key | upper_char(lead, all_code_pages);
  // Upper then lower joins the simple mappings that lead to one capital, e.g. sigma with
  // final sigma, and sharp s with its capital.
  return unicode_lower(unicode_upper(decode(text, pos, size)));
}

std::string display_name(std::string_view name, StreamKind kind) {
  if (kind == StreamKind::file_or_pipe) return std::string(name);
  std::string out;
  out.reserve(name.size());
  if (kind == StreamKind::other_terminal) {
    // Holds for signed and unsigned char alike: a byte from 0x80 up is either negative or above
    // 0x7E. One "?" stands for each byte, so a two-byte letter shows as two.
    for (const char ch : name) out.push_back(ch >= 0x20 && ch <= 0x7E ? ch : '?');
    return out;
  }
  size_t length = 0;
  for (size_t pos = 0; pos < name.size(); pos += length) {
    length = char_length(name, pos);
    const unsigned char ch = byte_at(name, pos);
    // The C1 controls are U+0080 to U+009F, written C2 80 to C2 9F.
    const bool c1_control = length == 2 && ch == 0xC2 && byte_at(name, pos + 1) <= 0x9F;
    if (length > 1 && !c1_control) {
      // A C1 control falls through to the next branch, where its two bytes together give a single
      // "?".
      out.append(name, pos, length);
    } else if (length > 1 || ch < 0x20 || (ch >= 0x7F && ch <= 0x9F)) {
      out.push_back('?');
    } else {
      // A stray byte shows as the ISO 8859-1 character of the same number.
      append_utf8(out, ch);
    }
  }
  return out;
}

std::string display_name(std::string_view name, std::FILE* stream) {
  return display_name(name, stream_kind(stream));
}

// Only `format` is scanned, so a "%" inside an inserted text is copied as it is.
std::string format_texts(std::string_view format, std::initializer_list<std::string_view> texts) {
  std::string out;
  auto next_text = texts.begin();
  size_t pos = 0;
  while (pos < format.size()) {
    const size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(format, pos);
      break;
    }
    out.append(format, pos, percent - pos);
    size_t field = percent + 1;
    if (field < format.size() && format[field] == '%') {
      out.push_back('%');
      pos = field + 1;
      continue;
    }
    const bool left = field < format.size() && format[field] == '-';
    if (left) ++field;
    size_t width = 0;
    while (field < format.size() && format[field] >= '0' && format[field] <= '9') {
      width = width * 10 + static_cast<size_t>(format[field] - '0');
      ++field;
    }
    if (field >= format.size() || format[field] != 's') {
      // Not a conversion this formatter knows: the "%" stays as written.
      out.push_back('%');
      // Scanning resumes right after the "%", so flag and digits are copied as plain text and no
      // text is used up: "%5%s" gives "%5" and then converts the "%s".
      pos = percent + 1;
      continue;
    }
    std::string_view text;
    if (next_text != texts.end()) text = *next_text++;
    const size_t count = char_count(text);
    // The comparison keeps the unsigned subtraction from wrapping; a text wider than the field is
    // written whole. For "%-5s" a text of three bytes that form two characters gets three blanks
    // after it.
    const size_t padding = count < width ? width - count : 0;
    if (!left) out.append(padding, ' ');
    out.append(text);
    if (left) out.append(padding, ' ');
    pos = field + 1;
  }
  return out;
}

}  // namespace fcore
