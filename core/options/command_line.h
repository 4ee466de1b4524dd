// The command line of every tool: option arguments switch the letters of the option table and
// take their parameters into the OptionSet, "@file" inserts the lines of an include file as
// names, "/?" asks for help, and every other argument is a wildcard path name kept in a
// NameList. Also the list itself, the number syntax of the cluster size, and the two helpers
// that hand the next name to a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/options/option_table.h"

namespace fcore {

struct SourceWalker;

// A growable list of names with a cursor. The list keeps its own copies of the texts; a
// deque never moves them, so a name handed out stays valid while the list lives.
struct NameList {
  uint32_t count = 0;
  int32_t step = 0;  // entries added to the capacity whenever the list is full
  uint32_t capacity = 0;
  int32_t cursor = -1;  // index of the current name; -1 = none
  std::deque<std::string> items;
  // One mark per item: true for a literal name (read from a list of names), which is exactly
  // its bytes, never a pattern, a template, an option or a "\\" path.
  std::deque<bool> literal;
  // The command line gave no name at all: the one name held is the empty stand-in that
  // walks the current directory.
  bool stand_in = false;
};

// Growth step of the command line's name list.
constexpr int32_t command_line_step = 32;

// Cursor moves of `name_list_step`.
enum NameStep : int { step_back = 0, step_to = 1, step_forward = 2 };

// Results of `name_list_add`.
enum NameAddResult : int { name_added = 0, name_list_full = 1 };

// Empties the list and sets its growth step.
void name_list_init(NameList& list, int32_t step);

// Appends a copy of `text`. When the list cannot grow, writes "ERROR: out of memory" on
// standard output, leaves the list as it was and returns `name_list_full`.
int name_list_add(NameList& list, std::string_view text);

// Appends a copy of `text` marked as a literal name; results as `name_list_add`.
int name_list_add_literal(NameList& list, std::string_view text);

// Whether the name at `index` is a literal name (false when the index is not below the count).
bool name_is_literal(const NameList& list, int32_t index);

// The number of names; puts the cursor before the first one (-1). Readers call it after the
// last add and before the first step.
uint32_t name_list_count(NameList& list);

// Moves the cursor back by n, to n, or forward by n (other modes leave it) and returns the new
// index; an index that is not below the count, taken as unsigned, becomes -1. From -1 a
// forward step by 1 reaches the first name.
int32_t name_list_step(NameList& list, int mode, int32_t n);

// The name at `index`, or null when the index is not below the count.
const std::string* name_list_get(const NameList& list, int32_t index);

// Results of `parse_argument`. Callers tell only `parse_no_option` from the others.
enum ParseResult : int {
  parse_taken = 0,              // ended after a switch, or a parameter was taken or ignored
  parse_no_option = 1,          // the text is no option argument
  parse_operators_only = 2,     // only operators and "~"
  parse_invalid_parameter = 3,  // a parameter that cannot be read; the command line is refused
  parse_not_a_letter = 4        // a letter that is no option stopped the argument
};

// Applies one argument to `options` when it is an option argument ("+", "-" or "!" first).
int parse_argument(OptionSet& options, std::string_view text);
// The same; `letter` receives the upper-case letter whose parameter was read (unchanged when
// the argument held no letter with a parameter).
int parse_argument(OptionSet& options, std::string_view text, char& letter);

// `read_command_line` returns this when the command line cannot mean what it says: an
// include file that cannot be opened or read (the names after it would pair differently),
// an argument that starts with "--" and is no long option, a letter or character after an
// operator that is no option, a long option written with one dash, an argument that starts
// with a dash or plus sign that is not ASCII, a name that starts with one "\" (the root
// directory), a parameter that cannot be read (a date, an attribute set without any
// attribute letter, a cluster size that reads as 0; an empty parameter keeps its meaning), an
// include-file line that is not one file name. It has written "ERROR: " and the reason on
// standard error, and the names are left empty; the tool ends without touching any file.
constexpr int command_line_refused = -1;
// The exit status of a run that ended so.
constexpr int exit_refused = 2;

// Writes "ERROR: ", `reason` and a newline on standard error: the report of a command line
// that is refused. A `cause` adds the line "CAUSE: " and the cause.
void report_refusal(std::string_view reason);
void report_refusal(std::string_view reason, std::string_view cause);

// The argument after which every argument is a name, whatever it starts with.
constexpr std::string_view end_of_options = "--";
// The long options; any other argument that starts with "--" before `end_of_options` is
// refused. "--help" and "--version" are answered before the command line is read.
constexpr std::string_view long_option_help = "--help";
constexpr std::string_view long_option_version = "--version";
constexpr std::string_view long_option_dry_run = "--dry-run";
constexpr std::string_view long_option_files_from = "--files-from";
constexpr std::string_view long_option_null = "--null";
constexpr std::string_view long_option_json = "--json";

// One long option: its name as typed, and the switch of the OptionSet it turns on (null for
// the options answered before the command line is read). An option with a `value` is written
// NAME=VALUE, the value not empty; the value goes there.
struct LongOption {
  std::string_view name;
  bool OptionSet::*sets;
  std::string OptionSet::*value = nullptr;
};

// Every long option. A new one is a row here; the reader, the refusal of one-dash spellings
// and the hint for a mistyped name all take their names from this table.
inline constexpr LongOption long_options[] = {
    {long_option_help, nullptr},
    {long_option_version, nullptr},
    {long_option_dry_run, &OptionSet::dry_run},
    {long_option_files_from, &OptionSet::files_from_given, &OptionSet::files_from},
    {long_option_null, &OptionSet::null_names},
    {long_option_json, &OptionSet::json},
};

// The row of the long option `argument` names exactly ("NAME=VALUE" for an option with a
// value, whatever the value), or null.
const LongOption* find_long_option(std::string_view argument);

// The long option that `argument`, an unknown "--" argument, most likely means: the one whose
// name (ignoring case) it is a beginning of, or is within two typing steps of (a character
// added, left out, replaced, or two neighbours swapped); for an option with a value, the text
// before a "=" is compared. Null when none is that close.
const LongOption* nearest_long_option(std::string_view argument);

// Whether `argument`, starting with one "-", spells a long option ("-dry-run", "-help",
// "-Version"), a beginning of one of three characters or more ("-dry"), or a slip of one of
// four or more ("-dryrun"): read as letters it would switch options the user never meant.
bool spells_long_option(std::string_view argument);

// The length of the dash or plus sign that is not ASCII (a hyphen, a dash, a minus or plus
// sign of another form, as word processors and web pages write them, the soft hyphen
// included) at the start of `argument`, or 0.
size_t look_alike_sign(std::string_view argument);

// Whether a typed name starts with one "\", which names the root directory, or with the
// network form "\\" without a server name after it ("\\*", "\\\x", "\\"), which reaches
// the system as "//" and names the root as well.
bool starts_at_root_backslash(std::string_view name);

// Reads the command line (`argv[0]` is the program and is skipped) into `options`, which
// holds the tool's start values, and `names`. Returns 0 when help was asked for, else the
// number of names (at least 1: an empty name stands for "no name given", and the list's
// `stand_in` says so), with the cursor before the first name, or `command_line_refused`.
// Every argument is looked at before the first include file is read. "--" ends the options:
// every argument after it is a name. "--dry-run" before it sets `dry_run`; "--null" and
// "--json" set `null_names` and `json`; "--files-from=FILE" sets `files_from` (once, a file
// named) when the caller has set `literal_sources_taken`, and then no empty name stands in
// for the current directory: the count may be 0 without HELP, and the caller takes the
// names of the list with `take_literal_sources`. An include file's lines are names: one per
// line, a carriage return at its end dropped; a line longer than the longest path, or
// holding a NUL byte, or one that begins with one "\" (the root directory), refuses the
// command line. The file is read in bounded pieces. Directories, devices and sockets are no
// include files.
int read_command_line(int argc, const char* const* argv, OptionSet& options, NameList& names);
// The same for an argument list built by the tool (entry 0 is the program).
int read_command_line(const NameList& arguments, OptionSet& options, NameList& names);

// The number syntax of the cluster size: signs, an optional radix prefix (0B, 0N, 0O, 0D, 0X
// or 0[radix]) and digits, in wrapping 32-bit arithmetic. 0 means no number.
int32_t parse_number(std::string_view text);

// Opens the source walk on the next name: recursive only when RECURSIVE is on, with the
// attribute selection of ATTRIBS or the default one. Returns the index of the name, or -1
// when the names have run out.
int32_t take_source_name(NameList& names, const OptionSet& options, SourceWalker& walker,
                         unsigned walk_mode);

// Opens the second walk on the name after the current one, or on "" when there is none.
// Returns the index of the name, or -1. Running past the last name leaves the cursor at -1,
// where a following forward step starts again at the first name: callers count the names.
int32_t take_second_name(NameList& names, SourceWalker& walker, unsigned walk_mode);

}  // namespace fcore
