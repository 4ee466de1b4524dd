#include "core/select/matcher.h"

#include <cstdint>
#include <unordered_map>

#include "core/options/charcase.h"

namespace fcore {

namespace {

constexpr size_t npos = std::string_view::npos;

// A name containing any of these needs the matcher.
constexpr std::string_view wildcard_characters = "{[(<*?";
// These end the literal run that a star looks for.
constexpr std::string_view run_enders = "?*[{<(";
// These separate the terms of an alternatives group.
constexpr std::string_view term_separators = ",~";
// Bracket pairs that a term separator inside them does not split.
constexpr std::string_view pair_openers = "(<[{";
constexpr std::string_view pair_closers = ")>]}";

// Matching recurses once per alternatives group it enters. A name pattern holds at most 255
// bytes, so no pattern of the suite comes near this bound; a longer one is refused as
// malformed rather than let the recursion outgrow the stack.
constexpr size_t max_alternatives_groups = 1024;

bool too_many_groups(std::string_view text) {
  size_t openers = 0;
  for (const char c : text) {
    if (c == '{') ++openers;
  }
  return openers > max_alternatives_groups;
}

// Number of bytes of `text` from `pos` that equal `run` character by character ignoring
// case, or npos. The two may differ in bytes where a case pair has different lengths.
size_t match_run_at(std::string_view text, size_t pos, std::string_view run) {
  size_t i = pos;
  size_t j = 0;
  while (j < run.size()) {
    if (i >= text.size()) return npos;
    size_t text_length = 0;
    size_t run_length = 0;
    if (fold_char(text, i, &text_length) != fold_char(run, j, &run_length)) return npos;
    i += text_length;
    j += run_length;
  }
  return i - pos;
}

// Whether the character at `pos` of `name` is taken by the set.
bool set_takes(const Group& set, std::string_view name, size_t pos) {
  const bool member = find_char_folded(set.contents, name.substr(pos)) != npos;
  return member != set.negated;
}

// End of the term of `contents` that starts at `start`: the first separator outside bracket
// pairs, or the end of the contents; npos when the contents end inside a pair. Every pair is
// closed by its own kind; pairs of all kinds nest.
size_t term_end(std::string_view contents, size_t start) {
  std::string awaited;  // closers of the open pairs, innermost last
  for (size_t i = start; i < contents.size(); ++i) {
    const char c = contents[i];
    const size_t opener = pair_openers.find(c);
    if (opener != npos) {
      awaited.push_back(pair_closers[opener]);
    } else if (!awaited.empty()) {
      if (c == awaited.back()) awaited.pop_back();
    } else if (term_separators.find(c) != npos) {
      return i;
    }
  }
  return awaited.empty() ? contents.size() : npos;
}

int as_count(size_t bytes) { return static_cast<int>(bytes); }

// One match of a name against a pattern. Every text matched below the top is a term joined
// with a tail of `pattern`, and terms hold no alternatives groups, so a group is known by its
// position in `pattern`; every name is a tail of `name`. The result of a group at a name
// position is kept in `known_`, so a pattern with many groups whose terms match alike (or are
// empty) takes polynomial time instead of trying every combination of terms.
class Matcher {
 public:
  Matcher(std::string_view name, std::string_view pattern) : name_(name), pattern_(pattern) {}

  int prefix(std::string_view name, std::string_view text);
  int alternatives(std::string_view name, std::string_view contents, std::string_view rest);

 private:
  // The alternatives of the group `group` that opens at `open` of `text`: followed by the rest
  // of `text`, or by nothing for a negated group (which is only met after a star).
  int group_alternatives(std::string_view name, std::string_view text, size_t open,
                         const Group& group);

  std::string_view name_;
  std::string_view pattern_;
  std::unordered_map<uint64_t, int> known_;
};

int Matcher::group_alternatives(std::string_view name, std::string_view text, size_t open,
                                const Group& group) {
  const std::string_view rest = group.negated ? std::string_view() : text.substr(group.end);
  const size_t tail = text.size() - open;
  if (tail > pattern_.size() || name.size() > name_.size()) {
    return alternatives(name, group.contents, rest);
  }
  const uint64_t name_pos = name_.size() - name.size();
  const uint64_t group_pos = pattern_.size() - tail;
  const uint64_t key = name_pos * (pattern_.size() + 1) + group_pos;
  const auto found = known_.find(key);
  if (found != known_.end()) return found->second;
  const int result = alternatives(name, group.contents, rest);
  known_.emplace(key, result);
  return result;
}

int Matcher::alternatives(std::string_view name, std::string_view contents,
                          std::string_view rest) {
  if (contents.empty()) return 0;
  int best = 0;
  std::string text;
  size_t start = 0;
  for (;;) {
    const size_t end = term_end(contents, start);
    if (end == npos) return match_malformed;
    text.assign(contents.substr(start, end - start));
    text.append(rest);
    const int result = prefix(name, text);
    if (result < match_name_ended) return result;
    if (result > best) best = result;
    if (end == contents.size()) return best;
    start = end + 1;
  }
}

int Matcher::prefix(std::string_view name, std::string_view text) {
  size_t q = 0;
  size_t p = 0;
  while (q < name.size() && p < text.size()) {
    const size_t q0 = q;
    const char element = text[p];
    if (element == '?') {
      q += char_length(name, q);
      ++p;
    } else if (element == '[') {
      const Group set = read_group(text, p);
      if (set.malformed) return match_malformed;
      if (!set_takes(set, name, q)) return as_count(q);
      q += char_length(name, q);
      p = set.end;
    } else if (element == '{') {
      const Group group = read_group(text, p);
      if (group.malformed) return match_malformed;
      if (group.negated) return match_misplaced;
      // The terms with the rest of the pattern decide all of the remaining match.
      const int result = group_alternatives(name.substr(q), text, p, group);
      return result < 0 ? result : as_count(q) + result;
    } else if (element == '*') {
      while (p < text.size() && text[p] == '*') ++p;
      if (p == text.size()) {
        q = name.size();
        break;
      }
      const char next = text[p];
      if (next == '[') {
        const Group set = read_group(text, p);
        if (set.malformed) return match_malformed;
        size_t f = q;
        while (f < name.size() && !set_takes(set, name, f)) f += char_length(name, f);
        if (f == name.size()) return as_count(q0);
        q = f + char_length(name, f);
        p = set.end;
      } else if (next == '{') {
        const Group group = read_group(text, p);
        if (group.malformed) return match_malformed;
        if (!group.negated) {
          // The first position where some term matches at least one character wins.
          for (size_t f = q; f < name.size(); f += char_length(name, f)) {
            const int result = group_alternatives(name.substr(f), text, p, group);
            if (result < 0) return result;
            if (result > 0) return as_count(f) + result;
          }
          return as_count(q0);
        }
        // The star goes on while some term matches at least one character; the first
        // position where none does ends the whole match.
        size_t f = q;
        while (f < name.size()) {
          const int result = group_alternatives(name.substr(f), text, p, group);
          if (result < 0) return result;
          if (result == 0) return as_count(f);
          f += char_length(name, f);
        }
        q = f;
        p = group.end;
      } else {
        const size_t run_end = text.find_first_of(run_enders, p);
        const std::string_view run = text.substr(p, run_end == npos ? npos : run_end - p);
        if (run_end == npos) {
          // The run ends the pattern, so it must end the name.
          const std::string_view left = name.substr(q);
          const size_t run_chars = char_count(run);
          size_t left_chars = char_count(left);
          if (left_chars < run_chars) return as_count(q0);
          size_t start = q;
          for (; left_chars > run_chars; --left_chars) start += char_length(name, start);
          if (match_run_at(name, start, run) != name.size() - start) return as_count(q0);
          q = name.size();
          p = text.size();
        } else if (!run.empty()) {
          const size_t found = find_folded(name.substr(q), run);
          if (found == npos) return as_count(q0);
          q += found + match_run_at(name, q + found, run);
          p = run_end;
        }
        // An empty run (`?`, `(` or `<` next) is found where the star stands: it takes nothing.
      }
    } else {
      size_t name_length = 0;
      size_t text_length = 0;
      if (fold_char(name, q, &name_length) != fold_char(text, p, &text_length)) {
        return as_count(q);
      }
      q += name_length;
      p += text_length;
    }
  }
  while (p < text.size() && text[p] == '*') ++p;
  if (p < text.size()) return match_name_ended;
  return as_count(q);
}

// The byte at `pos` as a signed value; 0 past the end, as after a C string's last byte.
int signed_byte(std::string_view text, size_t pos) {
  return pos < text.size() ? static_cast<signed char>(text[pos]) : 0;
}

// Whether the character `character` of a source is one of the characters of `stops`.
bool is_stop(std::string_view character, std::string_view stops) {
  for (size_t pos = 0; pos < stops.size();) {
    const size_t length = char_length(stops, pos);
    if (stops.substr(pos, length) == character) return true;
    pos += length;
  }
  return false;
}

}  // namespace

int match_name(std::string_view name, std::string_view pattern) {
  const int consumed = match_prefix(name, pattern);
  if (consumed < 0) return consumed;
  return as_count(name.size()) - consumed;
}

int match_prefix(std::string_view name, std::string_view pattern) {
  if (too_many_groups(pattern)) return match_malformed;
  Matcher matcher(name, pattern);
  return matcher.prefix(name, pattern);
}

int match_alternatives(std::string_view name, std::string_view contents, std::string_view rest) {
  if (too_many_groups(rest)) return match_malformed;
  Matcher matcher(name, rest);
  return matcher.alternatives(name, contents, rest);
}

Group read_group(std::string_view pattern, size_t open) {
  Group group;
  group.malformed = true;
  if (open >= pattern.size()) return group;
  const char closer = pattern[open] == '[' ? ']' : pattern[open] == '{' ? '}' : '\0';
  if (closer == '\0') return group;
  size_t start = open + 1;
  if (start < pattern.size() && pattern[start] == '~') {
    group.negated = true;
    ++start;
  }
  const size_t close = pattern.find(closer, start);
  if (close == npos) return group;
  group.malformed = false;
  group.contents = pattern.substr(start, close - start);
  group.end = close + 1;
  return group;
}

size_t first_wildcard(std::string_view text) { return text.find_first_of(wildcard_characters); }

int compare_folded(std::string_view a, std::string_view b, size_t n) {
  size_t i = 0;
  size_t j = 0;
  while (n == 0 || i < n) {
    if (i >= a.size() || j >= b.size()) return signed_byte(a, i) - signed_byte(b, j);
    size_t a_length = 0;
    size_t b_length = 0;
    const uint32_t a_key = fold_char(a, i, &a_length);
    const uint32_t b_key = fold_char(b, j, &b_length);
    if (a_key != b_key) {
      // Characters with different keys differ in some byte of the longer one's extent.
      const size_t extent = a_length > b_length ? a_length : b_length;
      for (size_t k = 0; k < extent; ++k) {
        const int difference = signed_byte(a, i + k) - signed_byte(b, j + k);
        if (difference != 0) return difference;
      }
      return a_key < b_key ? -1 : 1;
    }
    i += a_length;
    j += b_length;
  }
  return 0;
}

size_t find_folded(std::string_view text, std::string_view run) {
  if (run.empty()) return npos;
  for (size_t pos = 0; pos < text.size(); pos += char_length(text, pos)) {
    if (match_run_at(text, pos, run) != npos) return pos;
  }
  return npos;
}

size_t find_char_folded(std::string_view set, std::string_view character) {
  if (character.empty()) return npos;
  const uint32_t key = fold_char(character, 0);
  for (size_t pos = 0; pos < set.size();) {
    size_t length = 0;
    if (fold_char(set, pos, &length) == key) return pos;
    pos += length;
  }
  return npos;
}

size_t copy_until(std::string_view source, std::string& destination, size_t n,
                  std::string_view stops) {
  size_t pos = 0;
  while (pos < source.size()) {
    const size_t length = char_length(source, pos);
    if (pos + length > n || is_stop(source.substr(pos, length), stops)) break;
    pos += length;
  }
  destination.append(source.substr(0, pos));
  return pos;
}

}  // namespace fcore
