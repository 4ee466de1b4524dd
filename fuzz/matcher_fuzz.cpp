// Fuzz target of the wildcard pattern matcher. Input: a name, a NUL byte, a pattern. Both are
// held to the longest name part the walker hands the matcher.
#include <string>
#include <string_view>

#include "core/select/matcher.h"
#include "core/select/path.h"
#include "fuzz/fuzz_support.h"

namespace {

using fcore::match_malformed;
using fcore::match_misplaced;
using fcore::match_name;
using fcore::match_name_ended;

constexpr size_t npos = std::string_view::npos;

// The characters that have a meaning in a pattern; a text without them is a plain name.
constexpr std::string_view pattern_syntax = "?*[{";

bool defined_failure(int result) {
  return result == match_name_ended || result == match_malformed || result == match_misplaced;
}

// The text with its ASCII letters in upper case. Bytes of multi-byte characters are never
// ASCII, so every character keeps its length and its folded key.
std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return upper;
}

bool is_ascii(std::string_view text) {
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Pair input = fuzz::split_pair(fuzz::as_text(data, size));
  const std::string_view name = input.first.substr(0, fcore::name_max);
  const std::string_view pattern = input.second.substr(0, fcore::name_max);

  // Every result is a defined failure or a count of name bytes.
  const int result = match_name(name, pattern);
  FUZZ_CHECK(defined_failure(result) || (result >= 0 && static_cast<size_t>(result) <= name.size()));
  const int consumed = fcore::match_prefix(name, pattern);
  FUZZ_CHECK(defined_failure(consumed) ||
             (consumed >= 0 && static_cast<size_t>(consumed) <= name.size()));

  // Case never matters, in the name or in the pattern.
  FUZZ_CHECK(match_name(ascii_upper(name), pattern) == result);
  FUZZ_CHECK(match_name(name, ascii_upper(pattern)) == result);

  // A star takes every name; a plain name matches itself.
  FUZZ_CHECK(match_name(name, "*") == 0);
  if (pattern.find_first_of(pattern_syntax) == npos) FUZZ_CHECK(match_name(pattern, pattern) == 0);

  // The helpers.
  const size_t wildcard = fcore::first_wildcard(pattern);
  FUZZ_CHECK(wildcard == npos ||
             (wildcard < pattern.size() && std::string_view("{[(<*?").find(pattern[wildcard]) != npos));
  FUZZ_CHECK(fcore::compare_folded(name, ascii_upper(name), 0) == 0);
  const size_t found = fcore::find_folded(name, pattern);
  FUZZ_CHECK(found == npos || found < name.size());
  if (is_ascii(name) && is_ascii(pattern) && !pattern.empty() && name.find(pattern) != npos) {
    FUZZ_CHECK(found <= name.find(pattern));
  }
  std::string copied = "x";
  const size_t limit = pattern.size();
  const size_t count = fcore::copy_until(name, copied, limit, pattern.substr(0, 4));
  FUZZ_CHECK(count <= limit && count <= name.size());
  FUZZ_CHECK(copied == "x" + std::string(name.substr(0, count)));
  return 0;
}
