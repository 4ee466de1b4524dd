// The option language shared by all seven tools: one row per letter A..Z with its kind, bit
// and help texts, and the option record that one run fills from its command line.
#pragma once

#include <cstdint>
#include <string>

namespace fcore {

enum OptionKind : uint8_t {
  kind_none = 0,           // the letter is no option
  kind_switch = 1,
  kind_date = 2,
  kind_attribute_set = 4,
  kind_level = 8,
  kind_number = 16
};

// Option bits of `OptionSet::flags`, `inverse_bits` and `accepted_bits`.
enum OptionBit : uint32_t {
  OLD = 0x1,
  DAY = 0x2,
  YOUNGER = 0x4,
  ATTRIBS = 0x8,
  RECURSIVE = 0x20,
  USAGE = 0x40,
  AGE = 0x100,
  EXIST = 0x200,
  CONFIRM = 0x400,
  TIMEDIFF = 0x1000,
  BREAK = 0x10000,
  PRINTS = 0x20000,
  JABBER = 0x40000,
  TALK = 0x80000,
  LEVEL = 0x100000,
  HELP = 0x200000,
  OPTION_I = 0x400000,   // the unnamed switch I: accepted, consulted by nobody
  same_drive = 0x1000000 // not an option: fmove marks an argument on one file system
};

struct OptionDef {
  char letter;
  uint8_t kind;
  uint32_t bit;
  const char* syntax;
  const char* long_name;
  const char* description;
  const char* long_help;
};

// Rows for 'A'..'Z', indexed by letter - 'A'.
extern const OptionDef option_table[26];

struct OptionLookup {
  uint8_t kind;
  uint32_t bit;
};

// Kind and bit of an upper-case letter; kind 0 and bit 0 for anything that is no option.
OptionLookup option_lookup(char letter);

struct OptionSet {
  uint32_t accepted_bits = 0xFFFFFFFF;
  uint32_t flags = 0;
  uint32_t inverse_bits = 0;
  int64_t old_time = 0;
  int64_t day_time = 0;
  int64_t younger_time = 0;
  int64_t time_diff = 0;
  uint32_t attr_mask = 0;
  int32_t level = 0;
  int32_t cluster_size = 0;
  // "--dry-run" was given: the run previews what it would do and changes nothing. It is a
  // long option, not a letter, so no bit of `flags` holds it.
  bool dry_run = false;
  // The options for scripts, long options as well. "--files-from=FILE": the sources are the
  // names FILE lists ("-": standard input), each one literal name.
  bool files_from_given = false;
  std::string files_from;
  // "--null": the names of the list end with a NUL byte instead of a newline, and the names a
  // tool writes bare end with a NUL.
  bool null_names = false;
  // "--json": standard output carries JSON Lines and nothing else.
  bool json = false;
  // Not an option: set by a caller that takes the names of "--files-from"
  // (`take_literal_sources`) and walks them as literal names. Without it "--files-from" is
  // refused as unknown, so that no name of a list ever reaches a walk as a pattern.
  bool literal_sources_taken = false;
  // Not an option: set by a caller that writes what "--null" and "--json" ask for. Without it
  // both are refused as unknown, so that a script never reads text where it asked for JSON
  // or for names ended by a NUL.
  bool script_output_taken = false;
};

// Start words of the seven tools.
constexpr uint32_t start_fmove = 0x90500;
constexpr uint32_t start_fcopy = 0x90100;
constexpr uint32_t start_fcomp = 0x80000;
constexpr uint32_t start_fdel = 0x80400;
constexpr uint32_t start_flist = 0xC0400;
constexpr uint32_t start_ffind = 0x80000;
constexpr uint32_t start_fexec = 0x80400;

// Letters each tool's help lists.
constexpr const char* letters_pair_tools = "ABCDEHJLORSTUYZ";  // fmove, fcopy, fcomp, fdel
constexpr const char* letters_flist = "ABCDEHJLOPRSTUYZ";
constexpr const char* letters_scan_tools = "ABCDEHJLORSTYZ";  // ffind, fexec

// An OptionSet holding a tool's start values.
inline OptionSet start_options(uint32_t start_flags) {
  OptionSet set;
  set.flags = start_flags;
  return set;
}

}  // namespace fcore
