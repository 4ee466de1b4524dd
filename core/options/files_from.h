// The names of "--files-from": a list of names, one a line (or, with "--null", each ended by
// a NUL byte), read from a file or from standard input. Every entry is one literal path name,
// exactly its bytes: no pattern, no template character, no option, no "\" separator, no "@".
// They become the run's sources, in the list's order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/options/command_line.h"

namespace fcore {

// The FILE of "--files-from=FILE" that names standard input.
constexpr std::string_view files_from_standard_input = "-";

// Why the entries of a list cannot be taken.
enum class ListFault : uint8_t {
  none,
  unreadable,  // the list cannot be opened or read: `cause` says why
  not_a_name,  // an entry longer than the longest path, or (without "--null") holding a NUL
  empty_name   // an empty entry where the tool refuses one
};

struct ListOutcome {
  ListFault fault = ListFault::none;
  uint64_t entry = 0;  // the entry at fault, counted from 1
  std::string cause;   // the system's text, for `unreadable`
};

// How the entries are read.
struct ListRules {
  bool null_ended = false;          // "--null": entries end with a NUL byte, not a newline
  bool empty_name_refused = false;  // an empty entry refuses the list (fdel, fmove, fexec);
                                    // otherwise it names nothing and is passed over
};

// Splits a list's bytes into literal names as they come in, appending each to a NameList.
// Holds at most one unfinished entry, so that no list, however long its lines, makes it
// hold more than the longest path.
class LiteralNameReader {
 public:
  LiteralNameReader(const ListRules& rules, NameList& names) : rules_(rules), names_(names) {}

  // False when an entry cannot be taken; `outcome` tells which and why.
  bool feed(std::string_view data);
  // The end of the list: a last entry without its end counts like any other.
  bool finish();

  const ListOutcome& outcome() const { return outcome_; }

 private:
  bool append(std::string_view text);
  bool end_entry();
  bool refuse(ListFault fault);

  ListRules rules_;
  NameList& names_;
  std::string entry_;
  uint64_t entry_number_ = 1;  // the entry being read
  ListOutcome outcome_;
};

// Reads the list `file` ("-": standard input, which must be a pipe or a regular file) and
// appends its entries as literal names to `names`. A list that cannot be opened or read, or
// whose entry cannot be taken, leaves `names` as it was.
ListOutcome read_name_list(std::string_view file, const ListRules& rules, NameList& names);

// How the caller pairs the sources.
struct LiteralSourceRules {
  // Each source takes a second name (destination or dependency): the command line's one
  // name, or "" when it gave none, follows every source in the list.
  bool pairs = false;
  bool empty_name_refused = false;  // fdel, fmove and fexec
};

// After `read_command_line` has read a command line with "--files-from" (`files_from_given`),
// replaces `names` (the names typed on that command line) by the run's names: each entry of
// the list as a literal name, followed in pairs by the typed name as its template. Refused,
// with the report written and `names` left empty, when the list cannot be read or an entry
// cannot be taken, when a tool that pairs was given more than one name, or one that does not
// pair any name at all beside the list. Returns the number of names (0 for an empty list:
// the run has nothing to do), or `command_line_refused`.
int take_literal_sources(const OptionSet& options, const LiteralSourceRules& rules,
                         NameList& names);

}  // namespace fcore
