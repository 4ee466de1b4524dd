/*
 * Turns the list named by --files-from into the run's name list. take_literal_sources checks the
 * names typed beside the option, lets read_name_list fill a separate list, then rebuilds the
 * caller's list from it. read_name_list passes each piece it reads to a LiteralNameReader, which
 * joins entries split across pieces and stops at the first one it cannot take. Faults travel back
 * as a ListOutcome, and only the outermost step turns them into a report.
 */
#include "core/options/files_from.h"

#include <cstddef>
#include <vector>

#include "core/options/charcase.h"
#include "core/platform/files.h"
#include "core/platform/line_input.h"
#include "core/select/path.h"

namespace fcore {

namespace {

// Size of one read from a list.
constexpr size_t list_piece = 64 * 1024;

// Standard input, opened as a file of lines: a pipe or a regular file.
constexpr std::string_view standard_input_path = "/dev/stdin";

// The list as the reports show it.
std::string shown_list(std::string_view file) { return "'" + display_name(file, stderr) + "'"; }

void report_list_fault(std::string_view file, const ListRules& rules, const ListOutcome& outcome) {
  const std::string entry = (rules.null_ended ? "entry " : "line ") +
                            std::to_string(outcome.entry) + " of file list " + shown_list(file);
  switch (outcome.fault) {
    case ListFault::unreadable:
      report_refusal("cannot read file list " + shown_list(file), outcome.cause);
      return;
    case ListFault::not_a_name:
      report_refusal(entry + " is not one file name");
      return;
    case ListFault::empty_name:
      report_refusal(entry + " is empty: it names no file");
      return;
    case ListFault::none:
      return;
  }
}

}  // namespace

// An entry may span calls: with newline ends, "a\nb" then "c\n" adds "a", keeps "b" in entry_, and
// then adds "bc".
bool LiteralNameReader::feed(std::string_view data) {
  const char end_mark = rules_.null_ended ? '\0' : '\n';
  while (!data.empty()) {
    const size_t end = data.find(end_mark);
    if (!append(data.substr(0, end))) return false;
    if (end == std::string_view::npos) return true;
    if (!end_entry()) return false;
    data.remove_prefix(end + 1);
  }
  return true;
}

// Nothing pending means the list was empty or its last entry was already ended, so "a\n" gives one
// name and no empty entry after it.
bool LiteralNameReader::finish() { return entry_.empty() || end_entry(); }

bool LiteralNameReader::append(std::string_view text) {
  // Without "--null" a NUL would cut the name where the system reads it.
  if (!rules_.null_ended && text.find('\0') != std::string_view::npos) {
    return refuse(ListFault::not_a_name);
  }
  // entry_ never grows past path_max, so the unsigned subtraction cannot wrap. An entry of exactly
  // path_max bytes is still taken.
  if (text.size() > path_max - entry_.size()) return refuse(ListFault::not_a_name);
  entry_.append(text);
  return true;
}

bool LiteralNameReader::end_entry() {
  if (entry_.empty()) {
    if (rules_.empty_name_refused) return refuse(ListFault::empty_name);
  } else if (name_list_add_literal(names_, entry_) != name_added) {
    outcome_.fault = ListFault::unreadable;
    outcome_.entry = entry_number_;
    outcome_.cause = "out of memory";
    return false;
  }
  entry_.clear();
  // Passed-over empty entries count too, so a reported number matches the position in the list: in
  // "a\n\nb\n", "b" is entry 3.
  ++entry_number_;
  return true;
}

bool LiteralNameReader::refuse(ListFault fault) {
  outcome_.fault = fault;
  outcome_.entry = entry_number_;
  return false;
}

ListOutcome read_name_list(std::string_view file, const ListRules& rules, NameList& names) {
  const uint32_t kept = names.count;
  // Entries are only appended, so popping back to the old count restores the caller's names. Both
  // deques and the count must shrink together, as marks and names share an index.
  const auto undo = [&names, kept] {
    while (names.count > kept) {
      names.items.pop_back();
      names.literal.pop_back();
      --names.count;
    }
  };
  ListOutcome failed;
  failed.fault = ListFault::unreadable;
  const FileHandle list =
      open_lines(file == files_from_standard_input ? standard_input_path : file);
  if (!list) {
    failed.cause = last_error_text();
    return failed;
  }
  LiteralNameReader reader(rules, names);
  std::vector<std::byte> buffer(list_piece);
  for (;;) {
    const int64_t got = read_some(list, buffer.data(), buffer.size());
    if (got < 0) {
      failed.cause = last_error_text();
      undo();
      return failed;
    }
    if (got == 0) break;
    if (!reader.feed(std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                      static_cast<size_t>(got)))) {
      undo();
      return reader.outcome();
    }
  }
  if (!reader.finish()) {
    undo();
    return reader.outcome();
  }
  return {};
}

int take_literal_sources(const OptionSet& options, const LiteralSourceRules& rules,
                         NameList& names) {
  const uint32_t typed = names.count;
  // The count may be 0 here, since no empty name stands in when --files-from is given.
  if (rules.pairs ? typed > 1 : typed > 0) {
    report_refusal(rules.pairs ? "--files-from names the sources: give one destination at most"
                               : "--files-from names the files: give no file name besides it");
    name_list_init(names, command_line_step);
    return command_line_refused;
  }
  // The typed name is read as the command line reads it: a template, "\" a separator.
  const std::string second = typed == 1 ? names.items.front() : std::string();
  NameList sources;
  name_list_init(sources, command_line_step);
  const ListRules list_rules{options.null_names, rules.empty_name_refused};
  const ListOutcome outcome = read_name_list(options.files_from, list_rules, sources);
  name_list_init(names, command_line_step);
  if (outcome.fault != ListFault::none) {
    report_list_fault(options.files_from, list_rules, outcome);
    return command_line_refused;
  }
  // With pairs, sources "a" and "b" and typed name "d" give a, d, b, d, and the result is 4.
  // Without a typed name, "" takes the place of each "d".
  for (const std::string& source : sources.items) {
    if (name_list_add_literal(names, source) != name_added ||
        (rules.pairs && name_list_add(names, second) != name_added)) {
      name_list_init(names, command_line_step);
      return command_line_refused;
    }
  }
  return static_cast<int>(name_list_count(names));
}

}  // namespace fcore
