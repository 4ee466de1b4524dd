#include "core/frame/driver.h"

#include "core/fileops/relocate.h"
#include "core/frame/output_check.h"
#include "core/frame/printer.h"
#include "core/frame/stats.h"
#include "core/options/command_line.h"
#include "core/options/help.h"
#include "core/options/word_list.h"
#include "core/platform/real_location.h"
#include "core/select/path.h"

namespace fcore {

void show_tool_help(const ToolTable& tool, const OptionSet& options, const char* program) {
  std::string path = program != nullptr ? program : "";
  run_help(options, tool.letters, path, tool.titles);
}

namespace {

// Set once a file failed for good; read when the run ends.
bool failed_file_seen = false;

}  // namespace

void mark_run_failed() { failed_file_seen = true; }

bool run_has_failed() { return failed_file_seen; }

namespace {

// Exit statuses are 8 bits wide: the statuses above 255 are reported modulo 256, which
// keeps 257, 258, 259 and 272 distinct and non-zero.
constexpr int exit_status_range = 256;

bool takes_pairs(const ToolTable& tool, uint32_t flags) {
  switch (tool.names) {
    case NamesPerArgument::one:
      return false;
    case NamesPerArgument::two:
      return true;
    case NamesPerArgument::two_if_age_or_exist:
      break;
  }
  return (flags & (AGE | EXIST)) != 0;
}

void report_result(const ToolTable& tool, int result) {
  // A listing on standard output comes before the report.
  if (result == arg_dest_drive || result == arg_source_drive || result == arg_recursion) {
    std::fflush(stdout);
  }
  switch (result) {
    case arg_dest_drive:
      if (tool.reports_drives) std::fputs("ERROR: destination drive not existing.\a\n", stderr);
      break;
    case arg_source_drive:
      if (tool.reports_drives) std::fputs("ERROR: source drive not existing.\a\n", stderr);
      break;
    case arg_recursion:
      if (tool.recursion_warning != nullptr) std::fputs(tool.recursion_warning, stderr);
      break;
    default:
      break;
  }
}

// Whether the walk of `name` starts in the root directory: its directory, or the name itself
// when it is "." or "..", leads there (through links and "..", from the current directory
// for a name without one).
bool starts_at_root(std::string_view name) {
  std::string drive;
  std::string directory;
  std::string base;
  split_path(name, &drive, &directory, &base, nullptr, SplitMode::keep_extension);
  if (real_location(drive + directory) == "/") return true;
  return (base == "." || base == "..") && real_location(name) == "/";
}

// The refusals that need the whole command line: no name where the tool wants one, and a
// walk through the whole machine. Returns true after the report was written.
bool refuses_names(const ToolTable& tool, const OptionSet& options, NameList& names) {
  if (tool.no_name_refusal != nullptr) {
    // An empty name, typed or read from an include file (an empty variable, a blank line),
    // would stand for every file of the current directory.
    bool empty = names.stand_in;
    for (int32_t index = 0; const std::string* name = name_list_get(names, index); ++index) {
      empty = empty || name->empty();
    }
    if (empty) {
      report_refusal(tool.no_name_refusal);
      return true;
    }
  }
  if (tool.works_through_trees == nullptr || !tool.works_through_trees(options)) return false;
  // Only the sources are walked; a destination or dependency is not.
  const int32_t stride = takes_pairs(tool, options.flags) ? 2 : 1;
  for (int32_t index = 0; const std::string* name = name_list_get(names, index);
       index += stride) {
    if (starts_at_root(*name)) {
      report_refusal("refusing to work recursively on '/'");
      return true;
    }
  }
  return false;
}

// Finishes what the run's actions leave waiting (the sources of moves across file systems)
// when the run ends, whichever way.
struct RunEnd {
  RunEnd() = default;
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;
  ~RunEnd() { finish_moves(); }
};

// The run after the command line was read into `options` and `names`.
int run_names(const ToolTable& tool, const ToolRun& run, OptionSet& options, NameList& names,
              int name_count) {
  if (refuses_names(tool, options, names)) return exit_refused;
  // The sources of moves whose copies are safe go on every way out of the run.
  const RunEnd run_end;
  print_move_reports();
  RunStats stats;
  stats_clear(stats);
  // All options are read by now, so the pairing holds for the whole run.
  const bool pairs = takes_pairs(tool, options.flags);
  SourceWalker source;
  SourceWalker second;
  print_walk_reports(source);
  print_walk_reports(second);
  int result = arg_done;
  std::string pattern;
  watch_output(listing_stream(tool, options.flags));
  // The names are counted: past the last one the list's cursor starts over.
  for (int left = name_count; left > 0; --left) {
    // Output that cannot be written has stopped the run.
    if (output_lost()) return exit_failed_file;
    if (take_source_name(names, options, source, tool.walk_mode) < 0) break;
    pattern = source.template_text;
    if (pairs) {
      take_second_name(names, second, tool.walk_mode);
      if (left > 1) --left;
    }
    result = tool.per_argument(tool, run, options, options.flags, source,
                               pairs ? &second : nullptr, stats);
    report_result(tool, result);
  }

  if (output_lost()) return exit_failed_file;
  const bool printing = tool.print_word != nullptr && (options.flags & PRINTS);
  // A preview counts what the run would do.
  const bool preview = options.dry_run && (tool.previews || printing);
  if (options.flags & (TALK | JABBER)) {
    std::string word = printing ? tool.print_word : tool.word;
    if (preview) word = "would be " + word;
    write_statistics(word, printing ? stderr : stdout, stats, pattern);
    if (tool.after_statistics != nullptr) tool.after_statistics(stats);
  }
  // The last of the listing and the statistics is written out here: a failure to do so is a
  // failure of the run.
  if (finish_output()) return exit_failed_file;
  // A preview has done nothing that could fail: a file it shows failing leaves the status
  // alone, a walk or an output that failed still tells.
  if (preview) return run_has_failed() ? exit_failed_file : 0;
  const int status = tool.exit_rule == ExitRule::always_zero ? 0 : result % exit_status_range;
  // A run that would report success tells scripts that a file failed on the way.
  if (status == 0 && run_has_failed()) return exit_failed_file;
  return status;
}

// `run_tool_main` on an argument list, for a run given `run`.
int run_listed(const ToolTable& tool, const ToolRun& run, const NameList& arguments) {
  if (const std::optional<int> status = standard_option(tool, arguments)) return *status;
  OptionSet options = start_options(tool.start_flags);
  NameList names;
  const int name_count = read_command_line(arguments, options, names);
  if (name_count == command_line_refused) return exit_refused;
  if (name_count == 0) {
    const std::string* program = name_list_get(arguments, 0);
    show_tool_help(tool, options, program != nullptr ? program->c_str() : nullptr);
    return 0;
  }
  return run_names(tool, run, options, names, name_count);
}

}  // namespace

int run_tool_main(const ToolTable& tool, int argc, const char* const* argv) {
  if (const std::optional<int> status = standard_option(tool, argc, argv)) return *status;
  OptionSet options = start_options(tool.start_flags);
  NameList names;
  const int name_count = read_command_line(argc, argv, options, names);
  if (name_count == command_line_refused) return exit_refused;
  if (name_count == 0) {
    show_tool_help(tool, options, argc > 0 ? argv[0] : nullptr);
    return 0;
  }
  return run_names(tool, ToolRun{}, options, names, name_count);
}

int run_tool_main(const ToolTable& tool, const NameList& arguments) {
  return run_listed(tool, ToolRun{}, arguments);
}

int run_word_tool_main(const ToolTable& tool, int argc, const char* const* argv) {
  NameList arguments;
  NameList words;
  std::vector<int> markers;
  bool left_open = false;
  const int count = split_word_list(argc, argv, word_list_open, word_list_placeholder,
                                    word_list_close, arguments, words, markers, &left_open);
  // Inside the brackets "--help" and "--version" are words like any other.
  if (const std::optional<int> status = standard_option(tool, arguments)) return *status;
  // A list never closed has taken the names as words: the command would run on whatever
  // the empty name finds.
  if (left_open) {
    report_refusal("missing ']' after the words");
    return exit_refused;
  }
  if (count == 0) {
    show_tool_help(tool, start_options(tool.start_flags), argc > 0 ? argv[0] : nullptr);
    return 0;
  }
  ToolRun run;
  for (int32_t i = 0; i < count; ++i) {
    const std::string* text = name_list_get(words, i);
    run.words.push_back(ListWord{text != nullptr ? *text : std::string(),
                                 markers[static_cast<size_t>(i)] == word_marker_placeholder});
  }
  return run_listed(tool, run, arguments);
}

}  // namespace fcore
