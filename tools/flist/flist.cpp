// flist: lists every file that matches its wildcard names, one listing line per file and
// closing statistics; with +p it also prints each listed file through the print command,
// after a per-file confirmation.
#include <string>

#include "core/fcore.h"
#include "core/frame/driver.h"
#include "core/frame/stats.h"
#include "core/services/commands.h"

namespace fcore {
namespace {

const char* const flist_titles[] = {"List and/or print files", nullptr};

// The print action: runs the print command on the file (as "./-n" where its path could pass
// for an option); the second text is not used.
int print_file(const std::string& path, const std::string& /*second*/) {
  return run_tool(command_print, {argument_path(path)}) == 0 ? 0 : err_process_failed;
}

int list_argument(const ToolTable& tool, const ToolRun& /*run*/, OptionSet& options,
                  uint32_t flags, SourceWalker& source, SourceWalker* second, RunStats& stats) {
  if (measure_cluster(walk_directory(source), stats) != 0) return arg_source_drive;
  // The first drive measured fixes the cluster size of the usage percentages; with USAGE a
  // given (or fixed) size also replaces the measured one in the statistics.
  if (options.cluster_size == 0) {
    options.cluster_size = static_cast<int32_t>(stats.cluster_bytes);
  } else if (flags & USAGE) {
    stats.cluster_bytes = static_cast<uint32_t>(options.cluster_size);
  }

  ArgumentWalk walk;
  if (flags & PRINTS) {
    walk.frame = frame_setup(tool, flags);
    walk.frame.prompt_text = "print to stdout with '%s'";
    walk.frame.listing_tail = " --> stdout with '%s'";
    walk.frame.action = print_file;
    // A preview shows what would be printed and starts no print command.
    walk.frame.preview = options.dry_run;
    walk.second_text = command_of(tool_commands[command_print]);
  } else {
    // Listing never asks.
    walk.frame = frame_setup(tool, flags & ~CONFIRM);
    if (second != nullptr) walk.frame.listing_tail = " - %-16s";
  }
  return walk_argument(options, source, second, stats, walk);
}

const ToolTable flist_tool = {
    .titles = flist_titles,
    .letters = letters_flist,
    .start_flags = start_flist,
    .names = NamesPerArgument::two_if_age_or_exist,
    .word = "listed",
    .print_word = "printed",
    .reports_drives = false,
    .recursion_warning = nullptr,
    .listing = ListingStream::standard_output,
    .prompt_text = "",
    .listing_tail = "",
    .action = nullptr,
    .walk_mode = walk_files_first,
    .per_argument = list_argument,
    .exit_rule = ExitRule::always_zero,
    .after_statistics = nullptr,
};

}  // namespace
}  // namespace fcore

int main(int argc, char** argv) { return fcore::run_tool_main(fcore::flist_tool, argc, argv); }
