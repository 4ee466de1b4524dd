// The wildcard pattern matcher: `?`, `*`, sets `[...]`/`[~...]` and alternatives `{a,b}`, always
// without regard to case and without backtracking. Positions and counts are in bytes; `?` and
// set members take whole UTF-8 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fcore {

// Results below 0.
enum MatchFailure : int {
  match_name_ended = -1,  // the name ended before the pattern
  match_malformed = -2,   // a group without its closer, or unbalanced brackets in a group
  match_misplaced = -3    // a negated alternatives group not directly after a star
};

// 0 when the whole name matches the whole pattern; a positive count of name bytes the pattern
// left over; or a negative `MatchFailure`.
int match_name(std::string_view name, std::string_view pattern);

// Number of name bytes consumed before matching stopped, or a negative `MatchFailure`.
int match_prefix(std::string_view name, std::string_view pattern);

// The best (longest) prefix match of one of the terms followed by `rest`; 0 for empty contents.
int match_alternatives(std::string_view name, std::string_view contents, std::string_view rest);

// A group read at an opening `[` or `{`.
struct Group {
  bool malformed = false;
  bool negated = false;
  std::string_view contents;  // without the brackets and the `~`
  size_t end = 0;             // position just past the closer
};
Group read_group(std::string_view pattern, size_t open);

// Position of the first character of "{[(<*?" in `text`, or npos.
size_t first_wildcard(std::string_view text);

// Compares at most `n` bytes (0: no limit) ignoring case; 0 when equal, otherwise the
// difference of the unfolded bytes at the first difference (a's minus b's), as signed bytes.
int compare_folded(std::string_view a, std::string_view b, size_t n);

// Leftmost position of `run` in `text` ignoring case, or npos (also for an empty run).
size_t find_folded(std::string_view text, std::string_view run);

// Position in `set` of a character equal, ignoring case, to the character at the start of
// `character`, or npos.
size_t find_char_folded(std::string_view set, std::string_view character);

// Appends to `destination` at most `n` bytes of `source`, stopping before the first byte of
// `stops`; returns the number copied. Never splits a UTF-8 character.
size_t copy_until(std::string_view source, std::string& destination, size_t n,
                  std::string_view stops);

}  // namespace fcore
