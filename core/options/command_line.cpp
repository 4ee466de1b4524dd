#include "core/options/command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "core/options/charcase.h"
#include "core/platform/clock.h"
#include "core/platform/console.h"
#include "core/platform/files.h"
#include "core/platform/line_input.h"
#include "core/select/path.h"
#include "core/select/selection.h"
#include "core/services/datetime.h"

namespace fcore {

namespace {

constexpr char op_on = '+';
constexpr char op_off = '-';
constexpr char op_toggle = '!';
constexpr char inverse_mark = '~';
constexpr char include_mark = '@';
constexpr std::string_view help_argument = "/?";

bool is_operator(char ch) { return ch == op_on || ch == op_off || ch == op_toggle; }

char ascii_upper(char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

bool is_active(const OptionSet& options, uint32_t bit) { return (options.flags & bit) != 0; }

// Sums in the wrapping arithmetic of the 32-bit option fields.
int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapping_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Applies `op` and the inverse mark to the bits of `letter`, when the tool lets them change.
// Returns the letter's kind (kind_none: no option, nothing changed).
uint8_t switch_step(OptionSet& options, char op, char letter, bool inverse) {
  const OptionLookup found = option_lookup(letter);
  if (found.kind == kind_none) return kind_none;
  if ((options.accepted_bits & found.bit) != 0) {
    if (op == op_on) options.flags |= found.bit;
    if (op == op_off) options.flags &= ~found.bit;
    if (op == op_toggle) options.flags ^= found.bit;
    if (inverse) {
      options.inverse_bits |= found.bit;
    } else {
      options.inverse_bits &= ~found.bit;
    }
  }
  return found.kind;
}

int date_parameter(OptionSet& options, uint32_t bit, std::string_view parameter) {
  if (!is_active(options, bit)) return parse_taken;
  const TimeValue value =
      parameter.empty() ? current_time() : parse_date_time(parameter, bit == TIMEDIFF);
  if (value == 0) return parse_invalid_parameter;
  if (bit == OLD) options.old_time = value;
  if (bit == DAY) options.day_time = value;
  if (bit == YOUNGER) options.younger_time = value;
  if (bit == TIMEDIFF) options.time_diff = value;
  return parse_taken;
}

int attribute_parameter(OptionSet& options, char op, uint32_t bit, std::string_view parameter) {
  if (!is_active(options, bit) || parameter.empty()) return parse_taken;
  const uint32_t mask = read_attribute_letters(parameter);
  if (mask == 0) return parse_invalid_parameter;
  if (op == op_on) options.attr_mask |= mask;
  if (op == op_toggle) options.attr_mask ^= mask;
  return parse_taken;
}

// A decimal number from the start of `text`: leading blanks and one sign allowed, reading
// stops at the first non-digit, no digits give 0. Held to the 32-bit range.
int32_t leading_decimal(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  int64_t magnitude = 0;
  constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(magnitude == limit ? magnitude - 1 : magnitude);
}

int level_parameter(OptionSet& options, char op, std::string_view parameter) {
  if (parameter.empty()) return parse_taken;
  const int32_t number = leading_decimal(parameter);
  // A level given with any operator switches LEVEL on.
  switch_step(options, op_on, 'L', false);
  if (op == op_on) options.level = wrapping_add(options.level, number);
  if (op == op_off) options.level = wrapping_sub(options.level, number);
  if (op == op_toggle) options.level = number;
  return parse_taken;
}

int number_parameter(OptionSet& options, char op, uint32_t bit, std::string_view parameter) {
  if (!is_active(options, bit) || parameter.empty()) return parse_taken;
  const int32_t number = parse_number(parameter);
  if (number == 0) return parse_invalid_parameter;
  if (op == op_on) options.cluster_size = wrapping_add(options.cluster_size, number);
  if (op == op_toggle) options.cluster_size = number;
  return parse_taken;
}

// The radix that the letter after a leading 0 names, or 0.
uint32_t named_radix(unsigned char mark) {
  switch (mark) {
    case 'B':
      return 2;
    case 'N':
      return 4;
    case 'O':
      return 8;
    case 'D':
      return 10;
    case 'X':
      return 16;
    default:
      return 0;
  }
}

// A radix written as a number may itself have a written radix; deeper nesting than this is
// taken as malformed, so that no argument can exhaust the stack.
constexpr int deepest_radix = 16;

// Reads a number of the cluster size syntax from `pos`; `pos` ends after what was read.
// `valid` turns false when a bracketed radix is malformed.
uint32_t read_number(std::string_view text, size_t& pos, bool& valid, int depth = 0) {
  bool negative = false;
  for (; pos < text.size() && (text[pos] == '+' || text[pos] == '-'); ++pos) {
    if (text[pos] == '-') negative = !negative;
  }
  if (pos >= text.size()) return 0;

  uint32_t radix = 10;
  if (text[pos] == '0' && pos + 1 < text.size()) {
    const unsigned char mark =
        upper_char(static_cast<unsigned char>(text[pos + 1]), all_code_pages);
    if (mark == '[') {
      if (depth >= deepest_radix) {
        valid = false;
        return 0;
      }
      pos += 2;
      const int32_t given = static_cast<int32_t>(read_number(text, pos, valid, depth + 1));
      if (!valid || given <= 0 || pos >= text.size() || text[pos] != ']') {
        valid = false;
        return 0;
      }
      ++pos;
      radix = static_cast<uint32_t>(given);
    } else if (const uint32_t named = named_radix(mark); named != 0) {
      pos += 2;
      radix = named;
    }
  }

  uint32_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char ch = text[pos];
    uint32_t digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<uint32_t>(ch - '0');
    } else if (ch >= 'a' && ch <= 'z') {
      digit = static_cast<uint32_t>(ch - 'a' + 10);
    } else if (ch >= 'A' && ch <= 'Z') {
      digit = static_cast<uint32_t>(ch - 'A' + 10);
    } else {
      break;
    }
    if (digit >= radix) break;
    value = value * radix + digit;
  }
  return negative ? 0u - value : value;
}

// Adds `text` as a name, with "\" between directory levels written as "/".
void add_name(NameList& names, std::string_view text) {
  std::string name(text);
  to_backslashes(name);
  name_list_add(names, name);
}

// Size of one read from an include file.
constexpr size_t include_piece = 64 * 1024;

// Splits the bytes of an include file into names as they come in: a name per line, a
// carriage return at the end of a line dropped. A line longer than the longest path, or one
// holding a NUL byte, names no one file (a cut name, or the name before the NUL, would be
// another file): the reading stops at it. Holds at most one unfinished name.
class IncludeLines {
 public:
  explicit IncludeLines(NameList& names) : names_(names) {}

  // False when a line that is not one file name was met; `bad_line` tells which.
  bool feed(std::string_view data) {
    while (!data.empty()) {
      const size_t newline = data.find('\n');
      if (!append(data.substr(0, newline))) return false;
      if (newline == std::string_view::npos) return true;
      if (!end_line()) return false;
      data.remove_prefix(newline + 1);
    }
    return true;
  }

  // The end of the file: a last line without a newline counts like any other.
  bool finish() { return line_.empty() || end_line(); }

  // The number of the line that is not one file name, counted from 1.
  uint32_t bad_line() const { return line_number_; }
  // Whether that line begins with "\", which names the root directory.
  bool at_root() const { return at_root_; }

 private:
  // Room for the longest path and the carriage return that may end it.
  static constexpr size_t longest_line = path_max + 1;

  bool append(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    if (text.size() > longest_line - line_.size()) return false;
    line_.append(text);
    return true;
  }

  bool end_line() {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.size() > path_max) return false;
    // A line is a typed name, as on the command line: a "\" first would name the root.
    if (starts_at_root_backslash(line_)) {
      at_root_ = true;
      return false;
    }
    add_name(names_, line_);
    line_.clear();
    ++line_number_;
    return true;
  }

  NameList& names_;
  std::string line_;
  uint32_t line_number_ = 1;  // the line being read
  bool at_root_ = false;
};

// Adds each line of the include file `file_name` as a name and returns 0. A file that cannot
// be opened or read gives -1, with the last error set; a line that is not one file name
// gives its number, and sets `at_root` when it begins with "\".
int64_t read_include_file(std::string_view file_name, NameList& names, bool& at_root) {
  std::string system_name(file_name);
  to_backslashes(system_name);
  const FileHandle file = open_lines(system_name);
  if (!file) return -1;
  IncludeLines lines(names);
  std::vector<std::byte> buffer(include_piece);
  for (;;) {
    const int64_t got = read_some(file, buffer.data(), buffer.size());
    if (got < 0) return -1;
    if (got == 0) break;
    if (!lines.feed(std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                     static_cast<size_t>(got)))) {
      at_root = lines.at_root();
      return lines.bad_line();
    }
  }
  if (!lines.finish()) {
    at_root = lines.at_root();
    return lines.bad_line();
  }
  return 0;
}

// The report of an include file that cannot be read, or whose line `bad_line` is not one
// file name; the run ends before any file is touched, since the names after it would pair
// differently.
void report_unreadable(std::string_view file_name, int64_t bad_line) {
  const std::string cause = bad_line > 0 ? "line " + std::to_string(bad_line) +
                                               " is not one file name"
                                         : last_error_text();
  const std::string shown = display_name(file_name, stderr);
  std::fprintf(stderr, "ERROR: cannot read include file '%s'\nCAUSE: %s\n", shown.c_str(),
               cause.c_str());
}

// `argument` as standard error shows it.
std::string shown_argument(std::string_view argument) {
  return display_name(argument, stderr);
}

std::string unknown_option(std::string_view argument) {
  return "unknown option '" + shown_argument(argument) + "'";
}

bool is_long_option(std::string_view argument) {
  return argument.size() > end_of_options.size() && argument.starts_with(end_of_options);
}

// The dashes and plus signs that are not ASCII, in UTF-8: U+2010 to U+2015 (hyphens and
// dashes), U+2212 (minus), U+FE63 (small hyphen-minus), U+FF0B and U+FF0D (full-width plus
// and hyphen-minus), what word processors and web pages make of "-" and "--"; and the other
// signs of those kinds that a copied text may start with: U+00AD (the soft hyphen, which
// shows as nothing), U+02D6 and U+02D7 (modifier plus and minus), U+2043 (hyphen bullet),
// U+207A, U+207B, U+208A and U+208B (raised and lowered plus and minus), U+2795 and U+2796
// (heavy plus and minus), U+2E17 (double oblique hyphen), U+2E3A and U+2E3B (two- and
// three-em dash), U+FE58 (small em dash), U+FE62 (small plus).
constexpr std::string_view look_alike_signs[] = {
    "\xE2\x80\x90", "\xE2\x80\x91", "\xE2\x80\x92", "\xE2\x80\x93", "\xE2\x80\x94",
    "\xE2\x80\x95", "\xE2\x88\x92", "\xEF\xB9\xA3", "\xEF\xBC\x8B", "\xEF\xBC\x8D",
    "\xC2\xAD",     "\xCB\x96",     "\xCB\x97",     "\xE2\x81\x83", "\xE2\x81\xBA",
    "\xE2\x81\xBB", "\xE2\x82\x8A", "\xE2\x82\x8B", "\xE2\x9E\x95", "\xE2\x9E\x96",
    "\xE2\xB8\x97", "\xE2\xB8\xBA", "\xE2\xB8\xBB", "\xEF\xB9\x98", "\xEF\xB9\xA2",
};

// The refusal of a long option with a value given without one.
std::string value_missing(std::string_view name) {
  return "option '" + std::string(name) + "' needs a file: write '" + std::string(name) +
         "=FILE'";
}

// The refusal of a long option with one dash.
constexpr std::string_view one_dash_cause = "long options begin with '--'";
// The refusal of a name that starts with one backslash; the text shows one.
constexpr std::string_view root_backslash_reason =
    "a leading '\\' names the root directory: write '/' for it";
// The forms of a date, after a date that cannot be read.
constexpr std::string_view date_cause =
    "a date is written dd.mm.yyyy or yyyy-mm-dd, a time hh:mm[:ss]";

// The shortest one-dash text read as a long option, and the shortest read as a slip of one:
// "-he" and "-hep" stay letters.
constexpr size_t shortest_one_dash_beginning = 3;
constexpr size_t shortest_one_dash_slip = 4;
// The typing steps within which a text is taken for a long option.
constexpr size_t nearest_steps = 2;

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

// The typing steps from `a` to `b` (a character added, left out or replaced, two neighbours
// swapped), counted up to `limit` + 1: texts further apart give `limit` + 1.
size_t typing_steps(std::string_view a, std::string_view b, size_t limit) {
  const size_t beyond = limit + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return beyond;
  // Three rows of the table: two rows back (for a swap), the last one and the current one.
  std::vector<size_t> before(b.size() + 1);
  std::vector<size_t> last(b.size() + 1);
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    size_t least = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t replace = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, replace});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
      least = std::min(least, row[j]);
    }
    if (least > limit) return beyond;
    std::swap(before, last);
    std::swap(last, row);
  }
  return std::min(last[b.size()], beyond);
}

// The long option whose name (without its dashes, ignoring case) `word` is a beginning of,
// when `word` has at least `shortest_beginning` characters, or lies within two typing steps
// of, when it has at least `shortest_slip`; the closest one, a beginning counting as no step,
// the first row of the table on a tie. Null when none is.
const LongOption* closest_long_option(std::string_view word, size_t shortest_beginning,
                                      size_t shortest_slip) {
  const std::string whole = ascii_lower(word);
  // "--files-frm=list": the name of an option with a value is what comes before the value.
  const std::string before_value = ascii_lower(word.substr(0, word.find('=')));
  const LongOption* closest = nullptr;
  size_t closest_steps = nearest_steps + 1;
  for (const LongOption& option : long_options) {
    const std::string_view name = option.name.substr(end_of_options.size());
    const std::string& typed = option.value != nullptr ? before_value : whole;
    size_t steps = nearest_steps + 1;
    if (typed.size() >= shortest_beginning && name.starts_with(typed)) {
      steps = 0;
    } else if (typed.size() >= shortest_slip) {
      steps = typing_steps(typed, name, nearest_steps);
    }
    if (steps < closest_steps) {
      closest = &option;
      closest_steps = steps;
    }
  }
  return closest;
}

// A name typed on the command line: an include file's name or a wildcard path name.
// Refused when it starts with one backslash. Returns false after the report.
bool typed_name_is_clear(std::string_view name) {
  if (!starts_at_root_backslash(name)) return true;
  report_refusal(root_backslash_reason);
  return false;
}

// Looks at one option argument (before "--"): a long option, or letters after an operator.
// Returns false after the report of a refusal; sets `taken` when the argument was an option
// argument.
// Takes the long option `known` that `argument` names. False after the report of a refusal.
bool take_long_option(const LongOption& known, std::string_view argument, OptionSet& options) {
  if (known.value == nullptr) {
    if (known.sets != nullptr) options.*(known.sets) = true;
    return true;
  }
  const std::string_view value = argument.substr(known.name.size() + 1);
  if (value.empty()) {
    report_refusal(value_missing(known.name));
    return false;
  }
  // A second list would leave it open which names are the sources.
  if (known.sets != nullptr && options.*(known.sets)) {
    report_refusal("option '" + std::string(known.name) + "' given more than once");
    return false;
  }
  // The file is a typed name, as an include file's is.
  if (!typed_name_is_clear(value)) return false;
  if (known.sets != nullptr) options.*(known.sets) = true;
  std::string file(value);
  to_backslashes(file);
  options.*(known.value) = std::move(file);
  return true;
}

// The long option with a value that `argument` names without one ("--files-from"), or null.
const LongOption* value_option_without_value(std::string_view argument) {
  for (const LongOption& option : long_options) {
    if (option.value != nullptr && option.name == argument) return &option;
  }
  return nullptr;
}

// Whether `argument` is "--files-from", with a value or without.
bool names_files_from(std::string_view argument) {
  return argument.starts_with(long_option_files_from) &&
         (argument.size() == long_option_files_from.size() ||
          argument[long_option_files_from.size()] == '=');
}

// Whether the caller takes what the long option `option` asks for: names read from a list are
// taken only by a caller that walks them as literal names, "--null" and "--json" only by one
// that writes that output. An option not taken is unknown, and no hint names it.
bool long_option_taken(const LongOption& option, const OptionSet& options) {
  if (option.name == long_option_files_from) return options.literal_sources_taken;
  if (option.name == long_option_null || option.name == long_option_json) {
    return options.script_output_taken;
  }
  return true;
}

bool option_argument_is_clear(std::string_view argument, OptionSet& options, bool& taken) {
  taken = true;
  if (names_files_from(argument) && !options.literal_sources_taken) {
    report_refusal(unknown_option(argument));
    return false;
  }
  if (is_long_option(argument)) {
    if (const LongOption* known = find_long_option(argument)) {
      if (!long_option_taken(*known, options)) {
        report_refusal(unknown_option(argument));
        return false;
      }
      return take_long_option(*known, argument, options);
    }
    if (const LongOption* bare = value_option_without_value(argument)) {
      report_refusal(value_missing(bare->name));
      return false;
    }
    if (const LongOption* meant = nearest_long_option(argument);
        meant != nullptr && long_option_taken(*meant, options)) {
      report_refusal(unknown_option(argument),
                     "did you mean '" + std::string(meant->name) + "'?");
    } else {
      report_refusal(unknown_option(argument));
    }
    return false;
  }
  if (const size_t sign = look_alike_sign(argument); sign != 0) {
    report_refusal(unknown_option(argument), "'" + shown_argument(argument.substr(0, sign)) +
                                                 "' is not the ASCII '-' or '+'");
    return false;
  }
  if (spells_long_option(argument)) {
    report_refusal(unknown_option(argument), one_dash_cause);
    return false;
  }
  char letter = 0;
  const int parsed = parse_argument(options, argument, letter);
  if (parsed == parse_invalid_parameter) {
    // Ignored, the option would stay on with its old value or select everything.
    const std::string reason =
        "invalid parameter '" + shown_argument(argument) + "' of option " + letter;
    if (option_lookup(letter).kind == kind_date) {
      report_refusal(reason, date_cause);
    } else {
      report_refusal(reason);
    }
    return false;
  }
  if (parsed == parse_not_a_letter) {
    // Ignored, it would leave the rest of the argument unread, or read a name as letters.
    report_refusal(unknown_option(argument));
    return false;
  }
  taken = parsed != parse_no_option;
  return true;
}

// What the command line names, in order, before any file is read: a name, or an include
// file whose lines take its place.
struct NamedItem {
  std::string_view text;
  bool include = false;
};

int read_arguments(const std::vector<std::string_view>& arguments, OptionSet& options,
                   NameList& names) {
  name_list_init(names, command_line_step);
  std::vector<NamedItem> items;
  bool options_ended = false;
  for (std::string_view argument : arguments) {
    if (!options_ended) {
      if (argument == end_of_options) {
        options_ended = true;
        continue;
      }
      bool taken = false;
      if (!option_argument_is_clear(argument, options, taken)) return command_line_refused;
      if (taken) continue;
      if (argument == help_argument) {
        options.flags |= HELP;
        continue;
      }
    }
    const bool include = !options_ended && !argument.empty() && argument[0] == include_mark;
    const std::string_view name = include ? argument.substr(1) : argument;
    if (!typed_name_is_clear(name)) return command_line_refused;
    items.push_back({name, include});
  }
  // Every argument is clear: only now are include files read.
  for (const NamedItem& item : items) {
    if (!item.include) {
      add_name(names, item.text);
      continue;
    }
    bool at_root = false;
    const int64_t outcome = read_include_file(item.text, names, at_root);
    if (outcome != 0) {
      if (at_root) {
        report_refusal(root_backslash_reason, "line " + std::to_string(outcome) +
                                                  " of include file '" +
                                                  shown_argument(item.text) + "'");
      } else {
        report_unreadable(item.text, outcome);
      }
      name_list_init(names, command_line_step);
      return command_line_refused;
    }
  }
  // A bare S selects every file and directory and shows their attributes.
  if (is_active(options, ATTRIBS) && options.attr_mask == 0) {
    options.attr_mask = all_attributes_mask;
  }
  // The empty name walks the current directory; with a list of names, the list names the
  // sources, and an empty list names none.
  if (names.count == 0 && !options.files_from_given) {
    name_list_add(names, "");
    names.stand_in = true;
  }
  if (is_active(options, HELP)) return 0;
  return static_cast<int>(name_list_count(names));
}

}  // namespace

void report_refusal(std::string_view reason) {
  std::string line = "ERROR: ";
  line += reason;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void report_refusal(std::string_view reason, std::string_view cause) {
  std::string lines = "ERROR: ";
  lines += reason;
  lines += "\nCAUSE: ";
  lines += cause;
  lines += '\n';
  std::fwrite(lines.data(), 1, lines.size(), stderr);
}

const LongOption* find_long_option(std::string_view argument) {
  for (const LongOption& option : long_options) {
    if (option.value == nullptr ? argument == option.name
                                : argument.size() > option.name.size() &&
                                      argument.starts_with(option.name) &&
                                      argument[option.name.size()] == '=') {
      return &option;
    }
  }
  return nullptr;
}

const LongOption* nearest_long_option(std::string_view argument) {
  if (!is_long_option(argument)) return nullptr;
  return closest_long_option(argument.substr(end_of_options.size()), 1, 1);
}

bool spells_long_option(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != op_off || argument[1] == op_off) return false;
  return closest_long_option(argument.substr(1), shortest_one_dash_beginning,
                             shortest_one_dash_slip) != nullptr;
}

size_t look_alike_sign(std::string_view argument) {
  for (std::string_view sign : look_alike_signs) {
    if (argument.starts_with(sign)) return sign.size();
  }
  return 0;
}

bool starts_at_root_backslash(std::string_view name) {
  if (name.empty() || name[0] != '\\') return false;
  if (name.size() == 1 || name[1] != '\\') return true;
  // "\\server\share" reaches the system as "//server/share", a directory of the root: it is
  // taken only with both a server and a share named, neither of them a pattern. "\\x" alone
  // (a shell escape doubled inside quotes) would make or select a name in the root itself.
  constexpr std::string_view separators = "\\/";
  constexpr std::string_view wildcards = "*?[{";
  const std::string_view rest = name.substr(2);
  const size_t server_end = rest.find_first_of(separators);
  if (server_end == std::string_view::npos) return true;
  const std::string_view server = rest.substr(0, server_end);
  const std::string_view after = rest.substr(server_end + 1);
  const std::string_view share = after.substr(0, after.find_first_of(separators));
  return server.empty() || share.empty() ||
         server.find_first_of(wildcards) != std::string_view::npos ||
         share.find_first_of(wildcards) != std::string_view::npos;
}

void name_list_init(NameList& list, int32_t step) {
  list.count = 0;
  list.step = step;
  list.capacity = 0;
  list.cursor = -1;
  list.items.clear();
  list.literal.clear();
  list.stand_in = false;
}

namespace {

int add_marked(NameList& list, std::string_view text, bool literal) {
  // Indexes are signed 32-bit, which bounds the list.
  constexpr uint32_t largest_capacity = std::numeric_limits<int32_t>::max();
  uint32_t capacity = list.capacity;
  bool can_grow = true;
  if (list.count == capacity) {
    can_grow = list.step > 0 && static_cast<uint32_t>(list.step) <= largest_capacity - capacity;
    if (can_grow) capacity += static_cast<uint32_t>(list.step);
  }
  if (can_grow) {
    try {
      list.items.emplace_back(text);
      try {
        list.literal.push_back(literal);
      } catch (const std::bad_alloc&) {
        list.items.pop_back();
        throw;
      }
    } catch (const std::bad_alloc&) {
      can_grow = false;
    }
  }
  if (!can_grow) {
    std::fputs("ERROR: out of memory\n", stdout);
    return name_list_full;
  }
  list.capacity = capacity;
  ++list.count;
  return name_added;
}

}  // namespace

int name_list_add(NameList& list, std::string_view text) { return add_marked(list, text, false); }

int name_list_add_literal(NameList& list, std::string_view text) {
  return add_marked(list, text, true);
}

bool name_is_literal(const NameList& list, int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= list.count) return false;
  return list.literal[static_cast<size_t>(index)];
}

uint32_t name_list_count(NameList& list) {
  list.cursor = -1;
  return list.count;
}

int32_t name_list_step(NameList& list, int mode, int32_t n) {
  int64_t index = list.cursor;
  if (mode == step_back) index -= n;
  if (mode == step_to) index = n;
  if (mode == step_forward) index += n;
  if (index < 0 || index >= static_cast<int64_t>(list.count)) index = -1;
  list.cursor = static_cast<int32_t>(index);
  return list.cursor;
}

const std::string* name_list_get(const NameList& list, int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= list.count) return nullptr;
  return &list.items[static_cast<size_t>(index)];
}

int parse_argument(OptionSet& options, std::string_view text) {
  char letter = 0;
  return parse_argument(options, text, letter);
}

int parse_argument(OptionSet& options, std::string_view text, char& letter) {
  if (text.empty() || !is_operator(text[0])) return parse_no_option;
  char op = text[0];
  bool inverse = false;
  int result = parse_operators_only;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const char ch = ascii_upper(text[pos]);
    if (is_operator(ch)) {
      op = ch;
      continue;
    }
    if (ch == inverse_mark) {
      inverse = true;
      continue;
    }
    const uint8_t kind = switch_step(options, op, ch, inverse);
    if (kind == kind_none) return parse_not_a_letter;
    if (kind == kind_switch) {
      inverse = false;
      result = parse_taken;
      continue;
    }
    // The rest of the argument, as written, is the parameter.
    letter = ch;
    const std::string_view parameter = text.substr(pos + 1);
    const uint32_t bit = option_lookup(ch).bit;
    if (kind == kind_date) return date_parameter(options, bit, parameter);
    if (kind == kind_attribute_set) return attribute_parameter(options, op, bit, parameter);
    if (kind == kind_level) return level_parameter(options, op, parameter);
    return number_parameter(options, op, bit, parameter);
  }
  return result;
}

int read_command_line(int argc, const char* const* argv, OptionSet& options, NameList& names) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return read_arguments(arguments, options, names);
}

int read_command_line(const NameList& arguments, OptionSet& options, NameList& names) {
  std::vector<std::string_view> texts;
  for (uint32_t i = 1; i < arguments.count; ++i) texts.emplace_back(arguments.items[i]);
  return read_arguments(texts, options, names);
}

int32_t parse_number(std::string_view text) {
  size_t pos = 0;
  bool valid = true;
  const uint32_t value = read_number(text, pos, valid);
  return valid ? static_cast<int32_t>(value) : 0;
}

}  // namespace fcore
