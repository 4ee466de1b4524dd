// Fuzz target of the command-line reader. Input: NUL-separated fields; every field but the
// last is an argument, the last is the content of an include file, with every byte 0x01
// written as NUL. An argument "@" followed by any text names that include file (written to a
// scratch file for each input); "@" alone names the empty path, which no file answers to:
// the reading ends there, refused, as it does at a long option that is none of the suite's,
// at an include line that is no one file name and at an option parameter that cannot be read
// (the same options applied argument by argument tell which). After "--" every argument is
// a name. The names read are compared with the ones the rules of the command line give.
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

bool is_option_argument(std::string_view argument) {
  return !argument.empty() &&
         (argument[0] == '+' || argument[0] == '-' || argument[0] == '!');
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
  bool refused = false;
  bool options_ended = false;
  fcore::OptionSet model = fcore::start_options(fcore::start_fcopy);
  bool dry_run = false;
  for (size_t i = 0; i + 1 < fields.size(); ++i) {
    const std::string_view field = fields[i];
    if (options_ended) {
      // After "--" every argument is a name, whatever it starts with.
      arguments.emplace_back(field);
      expected.push_back(typed_name(field));
      continue;
    }
    if (field == "--") {
      arguments.emplace_back(field);
      options_ended = true;
      continue;
    }
    if (field.size() > 2 && field.starts_with("--")) {
      arguments.emplace_back(field);
      if (field != "--dry-run" && field != "--help" && field != "--version") {
        refused = true;
        break;
      }
      dry_run = dry_run || field == "--dry-run";
      continue;
    }
    if (field == "@") {
      arguments.emplace_back(field);
      refused = true;
      break;
    }
    if (field.size() > 1 && field[0] == '@') {
      arguments.push_back("@" + include_path);
      if (!add_include_names(include_content, expected)) {
        refused = true;
        break;
      }
      continue;
    }
    arguments.emplace_back(field);
    if (is_option_argument(field)) {
      // A parameter that cannot be read is refused: ignored, it would leave the option on
      // with its old value (or select every attribute).
      char letter = 0;
      if (fcore::parse_argument(model, field, letter) == fcore::parse_invalid_parameter) {
        refused = true;
        break;
      }
    } else if (field == "/?") {
      model.flags |= fcore::HELP;
    } else {
      expected.push_back(typed_name(field));
    }
  }
  if (expected.empty() && !refused) expected.emplace_back();

  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  fcore::OptionSet options = fcore::start_options(fcore::start_fcopy);
  fcore::NameList names;
  const int result =
      fcore::read_command_line(static_cast<int>(argv.size()), argv.data(), options, names);

  // A refused command line (an include file that cannot be read or holds a line that is no
  // one file name, an unknown long option, a parameter that cannot be read) ends the
  // reading; else help, or the count of the names with the cursor before the first.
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
