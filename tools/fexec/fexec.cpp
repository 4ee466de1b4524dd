// fexec: runs a command for every file that matches its wildcard names. The command is given
// between "[" and "]"; every word of it that begins with "~" stands for the file's path. Each
// file is confirmed by default; the command is started as a program of its own with its
// argument vector exactly as built, never through a shell, and its exit status decides
// whether the file counts as done.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fcore.h"
#include "core/frame/driver.h"
#include "core/frame/stats.h"
#include "core/options/charcase.h"
#include "core/options/command_line.h"
#include "core/options/keys.h"
#include "core/options/word_list.h"
#include "core/platform/console.h"
#include "core/platform/files.h"
#include "core/platform/process.h"
#include "core/services/commands.h"

namespace fcore {
namespace {

const char* const fexec_titles[] = {
    "Execute a command with each matching file.\n",
    "The command syntax is: '['<command>']'\n\nA special parameter in this command is '~', "
    "which stands for the\nmatching file name.",
    nullptr};

// The bracketed command: its words in order, where a placeholder's entry is overwritten with
// each file's path before the command starts, and which entries are placeholders.
struct ExecCommand {
  std::vector<std::string> words;
  std::vector<int> markers;  // `word_marker_placeholder` or `word_marker_text`
};

// The command the run's bracketed words give.
ExecCommand exec_command(const ToolRun& run) {
  ExecCommand command;
  for (const ListWord& word : run.words) {
    command.markers.push_back(word.placeholder ? word_marker_placeholder : word_marker_text);
    command.words.push_back(word.text);
  }
  return command;
}

// What `exec_file` returns when the user answered No. Every other result is the command's:
// its exit status or 128 plus a signal, which never take this value.
constexpr int exec_no = -2;

// The status of a command that could not be started, as a shell gives it.
constexpr int exit_cannot_run = 127;

void put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::string shown(std::string_view text, std::FILE* stream) {
  return display_name(text, stream);
}

// The question before each file; returns false for No. Ed and Sh return to the question.
bool confirmed(std::FILE* listing, const std::string& fields, const std::string& path,
               bool verbose, const ExecCommand& command) {
  // A placeholder as the command's first word has no text of its own before substitution.
  const std::string first = command.markers[0] == word_marker_placeholder ? "~" : command.words[0];
  // Asked where the person who answers sees it: a listing that is no terminal then gets the
  // file's line as a run without questions writes it.
  std::FILE* const ask = question_stream(listing);
  for (;;) {
    put(ask, format_texts("%s%s, execute '%s' ? (Yes/No/Ed/Sh) : ",
                          {fields, shown(path, ask), shown(first, ask)}));
    // A closed input never runs a command unconfirmed.
    const char key = ask_choice("YNES", 'N');
    std::fputc('\n', ask);
    switch (key) {
      case 'Y':
        if (ask != listing && verbose) put(listing, fields + shown(path, listing) + "\n");
        return true;
      case 'N':
        return false;
      case 'E':
        run_tool(command_editor, {argument_path(path)});
        break;
      default:  // 'S'
        run_tool(command_shell, {});
        break;
    }
  }
}

// Runs the command for the file at `path` after the question (CONFIRM) or the listing line
// (TALK or JABBER without CONFIRM), and writes its outcome with TALK or JABBER. Returns
// `exec_no` when the user answered No, else the command's result (`exit_cannot_run` for a
// command that could not be started, named on standard error). A preview asks nothing and
// starts nothing: the listing line ends with " (dry run)", and the result is 0.
int exec_file(std::FILE* listing, const std::string& fields, const std::string& path,
              uint32_t flags, bool preview, ExecCommand& command) {
  const bool verbose = (flags & (TALK | JABBER)) != 0;
  if (preview) {
    if (verbose) put(listing, fields + shown(path, listing) + preview_ending({}, listing) + "\n");
    return 0;
  }
  if (flags & CONFIRM) {
    if (!confirmed(listing, fields, path, verbose, command)) return exec_no;
  } else if (verbose) {
    put(listing, fields + shown(path, listing) + "\n");
  }

  // A path that begins with "-" or "+" reaches the program as "./" and the path, so that it
  // can never be read as an option.
  const std::string argument = argument_path(path);
  for (size_t i = 0; i < command.words.size(); ++i) {
    if (command.markers[i] == word_marker_placeholder) command.words[i] = argument;
  }
  // A program named by the file's path is that very file, not one of the same name along
  // PATH.
  if (command.markers[0] == word_marker_placeholder && argument.find('/') == std::string::npos) {
    command.words[0] = "./" + argument;
  }

  int result = start_program(command.words, WaitMode::shielded);
  if (result == program_not_started) {
    // Named with the system's reason; the status is the one a shell gives such a command.
    std::fflush(listing);
    std::fprintf(stderr, "ERROR: cannot run '%s'\nCAUSE: %s\n",
                 shown(command.words[0], stderr).c_str(), last_error_text());
    return exit_cannot_run;
  }
  if (verbose) {
    if (result == 0) {
      std::fputs(", ok\n", listing);
    } else {
      std::fprintf(listing, "\nprocess returning %d \n", result);
    }
  }
  return result;
}

int exec_argument(const ToolTable& tool, const ToolRun& run, OptionSet& options, uint32_t flags,
                  SourceWalker& source, SourceWalker* second, RunStats& stats) {
  if (measure_cluster(walk_directory(source), stats) != 0) return arg_source_drive;
  ArgumentWalk walk = argument_walk(tool, options, flags);
  std::FILE* listing = walk.frame.listing;
  const bool preview = walk.frame.preview;
  ExecCommand command = exec_command(run);
  walk.file_step = [&options, flags, listing, preview, &command](SourceWalker& current,
                                                                 SourceWalker* /*second*/) {
    const std::string fields = listing_fields(walker_entry(current), flags, options);
    const int result = exec_file(listing, fields, current.path, flags, preview, command);
    if (result == exec_no) return static_cast<int>(frame_no);
    // Any status but 0 is a failure, 4 included: it must not pass for the answer No.
    return result == 0 ? static_cast<int>(frame_done) : static_cast<int>(err_process_failed);
  };
  return walk_argument(options, source, second, stats, walk);
}

const ToolTable fexec_tool = {
    .titles = fexec_titles,
    .letters = letters_scan_tools,
    .start_flags = start_fexec,
    .names = NamesPerArgument::two_if_age_or_exist,
    .word = "successfully executed",
    .print_word = nullptr,
    .reports_drives = false,
    .recursion_warning = nullptr,
    .listing = ListingStream::standard_output,
    .prompt_text = "",
    .listing_tail = "",
    .action = nullptr,
    .walk_mode = walk_files_first,
    .per_argument = exec_argument,
    .exit_rule = ExitRule::last_result,
    .after_statistics = nullptr,
    .no_name_refusal =
        "no file name given, name the files to run the command for (for example '*')",
    .previews = true,
};

}  // namespace
}  // namespace fcore

int main(int argc, char** argv) {
  return fcore::run_word_tool_main(fcore::fexec_tool, argc, argv);
}
