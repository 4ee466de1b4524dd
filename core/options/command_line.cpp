#include "core/options/command_line.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <new>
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
    add_name(names_, line_);
    line_.clear();
    ++line_number_;
    return true;
  }

  NameList& names_;
  std::string line_;
  uint32_t line_number_ = 1;  // the line being read
};

// Adds each line of the include file `file_name` as a name and returns 0. A file that cannot
// be opened or read gives -1, with the last error set; a line that is not one file name
// gives its number.
int64_t read_include_file(std::string_view file_name, NameList& names) {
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
      return lines.bad_line();
    }
  }
  if (!lines.finish()) return lines.bad_line();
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

bool is_long_option(std::string_view argument) {
  return argument.size() > end_of_options.size() && argument.starts_with(end_of_options);
}

int read_arguments(const std::vector<std::string_view>& arguments, OptionSet& options,
                   NameList& names) {
  name_list_init(names, command_line_step);
  bool options_ended = false;
  for (std::string_view argument : arguments) {
    if (!options_ended) {
      if (argument == end_of_options) {
        options_ended = true;
        continue;
      }
      if (is_long_option(argument)) {
        if (argument == long_option_dry_run) {
          options.dry_run = true;
        } else if (argument != long_option_help && argument != long_option_version) {
          report_refusal("unknown option '" + shown_argument(argument) + "'");
          return command_line_refused;
        }
        continue;
      }
      char letter = 0;
      const int parsed = parse_argument(options, argument, letter);
      if (parsed == parse_invalid_parameter) {
        // Ignored, the option would stay on with its old value or select everything.
        report_refusal("invalid parameter '" + shown_argument(argument) + "' of option " +
                       letter);
        return command_line_refused;
      }
      if (parsed != parse_no_option) continue;
      if (argument == help_argument) {
        options.flags |= HELP;
        continue;
      }
    }
    if (!argument.empty() && argument[0] == include_mark && !options_ended) {
      const int64_t outcome = read_include_file(argument.substr(1), names);
      if (outcome != 0) {
        report_unreadable(argument.substr(1), outcome);
        return command_line_refused;
      }
    } else {
      add_name(names, argument);
    }
  }
  // A bare S selects every file and directory and shows their attributes.
  if (is_active(options, ATTRIBS) && options.attr_mask == 0) {
    options.attr_mask = all_attributes_mask;
  }
  // The empty name walks the current directory.
  if (names.count == 0) {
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

void name_list_init(NameList& list, int32_t step) {
  list.count = 0;
  list.step = step;
  list.capacity = 0;
  list.cursor = -1;
  list.items.clear();
  list.stand_in = false;
}

int name_list_add(NameList& list, std::string_view text) {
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
