// The two options every program on Linux answers before anything else: "--help" writes the
// syntax line, the program's title and its option list with their state on standard output,
// "--version" writes "PROGRAM (fsuite) VERSION"; both end the program at once, without
// reading include files, walking a directory or waiting for a key. Only the arguments before
// "--" are looked at: after it "--help" is a file name.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/frame/driver.h"
#include "core/options/charcase.h"
#include "core/options/command_line.h"
#include "core/options/help.h"
#include "core/platform/console.h"

#ifndef FSUITE_VERSION
#error "FSUITE_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace fcore {
namespace {

constexpr std::string_view help_option = long_option_help;
constexpr std::string_view version_option = long_option_version;

// Status of a "--help" or "--version" whose text could not be written.
constexpr int exit_output_failed = 1;

// The program's name as invoked, without its directory, for the texts of both options.
std::string program_name(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path.empty()) path = "fsuite";
  return display_name(path, stdout);
}

// What "--dry-run" does in `tool`, for the end of its help.
const char* dry_run_help(const ToolTable& tool) {
  if (tool.previews && tool.names == NamesPerArgument::two) {
    return "'--dry-run' shows what the run would do and does none of it: each file gets its\n"
           "line, ending in ' (dry run)', or naming the earlier source that already builds\n"
           "its destination name; no question is asked, no command is started, and nothing\n"
           "is created, written, renamed or deleted. The closing line says 'would be'. A\n"
           "file the run would fail on, as its status shows, gets the run's report and is not\n"
           "counted; the status stays 0.\n";
  }
  if (tool.previews) {
    return "'--dry-run' shows what the run would do and does none of it: each file gets its\n"
           "line, ending in ' (dry run)'; no question is asked, no command is started, and\n"
           "nothing is created, written, renamed or deleted. The closing line says 'would be'.\n"
           "A file the run would fail on, as its status shows, gets the run's report and is not\n"
           "counted; the status stays 0.\n";
  }
  if (tool.print_word != nullptr) {
    return "'--dry-run' lists as usual; with '+p' it shows each file that would be printed,\n"
           "its line ending in ' (dry run)', asks nothing and starts no print command.\n";
  }
  return "'--dry-run' is accepted and changes nothing: this program changes no file.\n";
}

void write_help(const ToolTable& tool, const std::vector<std::string_view>& arguments,
                const std::string& program) {
  // The list shows the state the other arguments would give, as the interactive help does.
  OptionSet options = start_options(tool.start_flags);
  for (std::string_view argument : arguments) {
    if (argument == end_of_options) break;
    if (!argument.starts_with(end_of_options)) parse_argument(options, argument);
  }
  std::printf("Syntax: %s [<option>]* [@<command_line_include_file>] [<wild_path_name>]*\n\n",
              program.c_str());
  std::string titles;
  for (const char* const* page = tool.titles; page != nullptr && *page != nullptr && **page != '\0';
       ++page) {
    titles += *page;
    titles += '\n';
  }
  while (!titles.empty() && titles.back() == '\n') titles.pop_back();
  if (!titles.empty()) std::printf("%s\n\n", titles.c_str());
  std::fputs("option: parameters -- meaning\n\n", stdout);
  write_option_lines(stdout, options, tool.letters, /*meanings=*/true);
  std::printf(
      "\n'/?' or '+h' opens the interactive help; the manual pages are %s(1) and fsuite(7).\n"
      "'--' ends the options: a file whose name starts with '-', '+', '!' or '@' is\n"
      "named after it ('-- -x') or with its directory ('./-x').\n",
      program.c_str());
  std::fputs(dry_run_help(tool), stdout);
}

std::optional<int> answer(const ToolTable& tool, const std::vector<std::string_view>& arguments,
                          std::string_view program_path) {
  for (std::string_view argument : arguments) {
    // After "--" every argument is a name; a long option that is none of these two is
    // refused when the command line is read, unless one of them came first.
    if (argument == end_of_options) break;
    if (!argument.starts_with(end_of_options)) continue;
    if (argument != help_option && argument != version_option) {
      if (argument != long_option_dry_run) break;
      continue;
    }
    const std::string program = program_name(program_path);
    if (argument == help_option) {
      write_help(tool, arguments, program);
    } else {
      std::printf("%s (fsuite) %s\n", program.c_str(), FSUITE_VERSION);
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : exit_output_failed;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> standard_option(const ToolTable& tool, int argc, const char* const* argv) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return answer(tool, arguments, argc > 0 && argv[0] != nullptr ? argv[0] : "");
}

std::optional<int> standard_option(const ToolTable& tool, const NameList& arguments) {
  std::vector<std::string_view> rest;
  for (int32_t i = 1; const std::string* argument = name_list_get(arguments, i); ++i) {
    rest.emplace_back(*argument);
  }
  const std::string* program = name_list_get(arguments, 0);
  return answer(tool, rest, program != nullptr ? std::string_view(*program) : "");
}

}  // namespace fcore
