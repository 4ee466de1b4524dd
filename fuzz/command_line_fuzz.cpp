// Fuzz target of the command-line reader. Input: NUL-separated fields; every field but the
// last is an argument, the last is the content of an include file, with every byte 0x01
// written as NUL. An argument "@" followed by any text names that include file (written to a
// scratch file for each input); "@" alone names the empty path, which no file answers to.
// The reading is refused at a long option that is none of the suite's (with two dashes or with
// one), at a letter or character after an operator that is no option, at a dash or plus sign
// that is not ASCII, at a name that starts with one backslash (or two and no server name), at
// an option parameter that cannot be read (the same options applied argument by argument tell
// which), and, once every argument is looked at, at an include file that cannot be read or
// holds a line that is no one file name. A refused command line leaves no name to act on.
// After "--" every argument is a name. The names read are compared with the ones the rules of
// the command line give.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/options/command_line.h"
#include "core/options/option_table.h"
#include "core/select/path.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string include_path;
int include_fd = -1;

void remove_include_file() {
  if (!include_path.empty()) unlink(include_path.c_str());
}

// The scratch file's directory: TMPDIR, else the memory file system when there is one (a
// disk file system may flush a file that is emptied and closed, at every input), else /tmp.
std::string scratch_directory() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') return tmp;
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
}

// Replaces the content of the include file; the file stays open for the whole run.
void write_include_file(std::string_view content) {
  if (pwrite(include_fd, content.data(), content.size(), 0) != static_cast<ssize_t>(content.size()) ||
      ftruncate(include_fd, static_cast<off_t>(content.size())) != 0) {
    std::perror("include file");
    std::abort();
  }
}

// Every bit an option letter can switch.
uint32_t option_bits() {
  uint32_t bits = 0;
  for (const fcore::OptionDef& row : fcore::option_table) bits |= row.bit;
  return bits;
}

bool is_operator(char ch) { return ch == '+' || ch == '-' || ch == '!'; }

bool is_option_argument(std::string_view argument) {
  return !argument.empty() && is_operator(argument[0]);
}

// Whether an option argument holds, before the first letter that takes a parameter, a
// character that is no option letter.
bool has_unknown_letter(std::string_view argument) {
  for (const char ch : argument) {
    if (is_operator(ch) || ch == '~') continue;
    const char upper = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
    const uint8_t kind = fcore::option_lookup(upper).kind;
    if (kind == fcore::kind_none) return true;
    if (kind != fcore::kind_switch) return false;
  }
  return false;
}

// Whether an argument starts with a sign that only looks like "-" or "+": a hyphen or dash
// U+2010 to U+2015, a minus sign U+2212, U+FE63, U+FF0B or U+FF0D, or one of the further
// hyphens, dashes, minus and plus signs U+00AD, U+02D6, U+02D7, U+2043, U+207A, U+207B,
// U+208A, U+208B, U+2795, U+2796, U+2E17, U+2E3A, U+2E3B, U+FE58, U+FE62.
bool starts_with_look_alike(std::string_view argument) {
  static const char32_t signs[] = {0x2010, 0x2011, 0x2012, 0x2013, 0x2014, 0x2015, 0x2212,
                                   0xFE63, 0xFF0B, 0xFF0D, 0x00AD, 0x02D6, 0x02D7, 0x2043,
                                   0x207A, 0x207B, 0x208A, 0x208B, 0x2795, 0x2796, 0x2E17,
                                   0x2E3A, 0x2E3B, 0xFE58, 0xFE62};
  for (const char32_t sign : signs) {
    std::string utf8;
    if (sign < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (sign >> 6)), static_cast<char>(0x80 | (sign & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xE0 | (sign >> 12)),
              static_cast<char>(0x80 | ((sign >> 6) & 0x3F)),
              static_cast<char>(0x80 | (sign & 0x3F))};
    }
    if (argument.starts_with(utf8)) return true;
  }
  return false;
}

// A typed name that starts with one backslash, or with two (the network form) that a server
// name and a share name, neither a pattern, do not both follow: either reaches the root
// directory.
bool starts_with_one_backslash(std::string_view name) {
  if (name.empty() || name[0] != '\\') return false;
  if (name.size() == 1 || name[1] != '\\') return true;
  size_t at = 2;
  for (int part = 0; part < 2; ++part) {
    const size_t start = at;
    while (at < name.size() && name[at] != '\\' && name[at] != '/') {
      if (name[at] == '*' || name[at] == '?' || name[at] == '[' || name[at] == '{') return true;
      ++at;
    }
    if (at == start) return true;              // no server, or no share
    if (part == 0 && at == name.size()) return true;  // a server alone
    ++at;
  }
  return false;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

// A typed name: "\" between directory levels is written "/".
std::string typed_name(std::string_view text) {
  std::string name(text);
  for (char& ch : name) {
    if (ch == '\\') ch = '/';
  }
  return name;
}

// The names an include file holds: one per line, a carriage return ending a line dropped.
// False when a line is longer than the longest path or holds a NUL byte: such a line names
// no one file, and the command line is refused.
bool add_include_names(std::string_view content, std::vector<std::string>& names) {
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const size_t next = end == std::string_view::npos ? content.size() : end + 1;
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > fcore::path_max || line.find('\0') != std::string_view::npos) return false;
    // A line is a typed name: a leading backslash would name the root directory.
    if (starts_with_one_backslash(line)) return false;
    names.push_back(typed_name(line));
    start = next;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = scratch_directory() + "/command_line_fuzz-XXXXXX";
  include_fd = mkstemp(pattern.data());
  if (include_fd < 0) {
    std::perror("mkstemp");
    std::abort();
  }
  include_path = pattern;
  std::atexit(remove_include_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> fields = fuzz::fields(fuzz::as_text(data, size));
  // The fields cannot hold NUL: in the include file every byte 0x01 stands for one.
  std::string include_bytes(fields.back());
  for (char& ch : include_bytes) {
    if (ch == '\x01') ch = '\0';
  }
  const std::string_view include_content = include_bytes;
  write_include_file(include_content);

  std::vector<std::string> arguments = {"fcopy"};
  std::vector<std::string> expected;
  // Per name argument: a name, an include file whose lines take its place, or "@" alone.
  enum class Item { name, include, empty_path };
  std::vector<Item> items;
  bool refused = false;
  bool options_ended = false;
  fcore::OptionSet model = fcore::start_options(fcore::start_fcopy);
  bool dry_run = false;
  for (size_t i = 0; i + 1 < fields.size() && !refused; ++i) {
    const std::string_view field = fields[i];
    if (options_ended) {
      // After "--" every argument is a name, whatever it starts with; a leading backslash
      // still names the root directory.
      arguments.emplace_back(field);
      refused = starts_with_one_backslash(field);
      expected.push_back(typed_name(field));
      items.push_back(Item::name);
      continue;
    }
    if (field == "--") {
      arguments.emplace_back(field);
      options_ended = true;
      continue;
    }
    if (field.size() > 2 && field.starts_with("--")) {
      arguments.emplace_back(field);
      const bool known = field == "--dry-run" || field == "--help" || field == "--version";
      // A hint names a long option, one close to what was typed.
      const fcore::LongOption* meant = fcore::nearest_long_option(field);
      // (an option with a value is named with one, "--files-from=FILE")
      FUZZ_CHECK(meant == nullptr ||
                 fcore::find_long_option(meant->value == nullptr
                                             ? std::string(meant->name)
                                             : std::string(meant->name) + "=FILE") == meant);
      refused = !known;
      dry_run = dry_run || field == "--dry-run";
      continue;
    }
    if (starts_with_look_alike(field)) {
      arguments.emplace_back(field);
      refused = true;
      continue;
    }
    if (field.size() > 1 && field[0] == '-' && field[1] != '-') {
      // A long option's name after one dash, in any case, is always refused; the reader
      // also refuses beginnings and slips of one.
      const std::string word = lower_case(field.substr(1));
      const bool named = word == "help" || word == "version" || word == "dry-run";
      FUZZ_CHECK(!named || fcore::spells_long_option(field));
      if (fcore::spells_long_option(field)) {
        arguments.emplace_back(field);
        refused = true;
        continue;
      }
    }
    if (!field.empty() && field[0] == '@') {
      if (starts_with_one_backslash(field.substr(1))) {
        arguments.emplace_back(field);
        refused = true;
        continue;
      }
      // "@" alone names the empty path: refused when the include files are read.
      const bool empty_path = field == "@";
      arguments.push_back(empty_path ? std::string(field) : "@" + include_path);
      expected.emplace_back();
      items.push_back(empty_path ? Item::empty_path : Item::include);
      continue;
    }
    arguments.emplace_back(field);
    if (is_option_argument(field)) {
      // A parameter that cannot be read is refused: ignored, it would leave the option on
      // with its old value (or select every attribute). So is a letter that is no option.
      char letter = 0;
      const int parsed = fcore::parse_argument(model, field, letter);
      FUZZ_CHECK((parsed == fcore::parse_not_a_letter) == has_unknown_letter(field));
      refused = parsed == fcore::parse_invalid_parameter || parsed == fcore::parse_not_a_letter;
    } else if (field == "/?") {
      model.flags |= fcore::HELP;
    } else {
      refused = starts_with_one_backslash(field);
      expected.push_back(typed_name(field));
      items.push_back(Item::name);
    }
  }
  // Every argument is clear: the include files take the places of their arguments.
  std::vector<std::string> read_names;
  for (size_t i = 0; i < expected.size() && !refused; ++i) {
    if (items[i] == Item::name) {
      read_names.push_back(expected[i]);
      continue;
    }
    refused = items[i] == Item::empty_path || !add_include_names(include_content, read_names);
  }
  expected = refused ? std::vector<std::string>{} : read_names;
  if (expected.empty() && !refused) expected.emplace_back();

  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  fcore::OptionSet options = fcore::start_options(fcore::start_fcopy);
  fcore::NameList names;
  const int result =
      fcore::read_command_line(static_cast<int>(argv.size()), argv.data(), options, names);

  // A refused command line ends the reading and leaves no name; else help, or the count of
  // the names with the cursor before the first.
  const bool help = (options.flags & fcore::HELP) != 0;
  if (refused) {
    FUZZ_CHECK(result == fcore::command_line_refused);
  } else {
    FUZZ_CHECK(help ? result == 0 : result == static_cast<int>(names.count));
    FUZZ_CHECK(names.cursor == -1);
  }
  FUZZ_CHECK(names.count == expected.size());
  FUZZ_CHECK(options.dry_run == dry_run);
  for (uint32_t i = 0; i < names.count && i < expected.size(); ++i) {
    FUZZ_CHECK(*fcore::name_list_get(names, static_cast<int32_t>(i)) == expected[i]);
  }

  // Only option letters change option bits; an attribute selection is never empty.
  const uint32_t switchable = option_bits() | fcore::HELP;
  FUZZ_CHECK(((options.flags ^ fcore::start_fcopy) & ~switchable) == 0);
  FUZZ_CHECK((options.inverse_bits & ~switchable) == 0);
  if (!refused) {
    FUZZ_CHECK(options.flags == model.flags);
    if ((options.flags & fcore::ATTRIBS) != 0) FUZZ_CHECK(options.attr_mask != 0);
  }
  return 0;
}
