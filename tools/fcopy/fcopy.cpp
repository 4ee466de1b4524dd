// fcopy: copies every file that matches a source wildcard name to a destination whose name
// is built from the destination pattern, for any number of source/destination pairs.
#include "core/fcore.h"
#include "core/fileops/copy.h"
#include "core/frame/driver.h"
#include "core/frame/transfer_argument.h"

namespace fcore {
namespace {

const char* const fcopy_titles[] = {"Copy files", nullptr};

// The copy tool's per-argument routine: the move tool's checks, without `same_drive`, with
// the destination directories created but nothing removed at the source.
int copy_argument(const ToolTable& tool, const ToolRun& /*run*/, OptionSet& options,
                  uint32_t flags, SourceWalker& source, SourceWalker* second, RunStats& stats) {
  return transfer_argument(Transfer::copy, tool, options, flags, source, second, stats);
}

const ToolTable fcopy_tool = {
    .titles = fcopy_titles,
    .letters = letters_pair_tools,
    .start_flags = start_fcopy,
    .names = NamesPerArgument::two,
    .word = "copied",
    .print_word = nullptr,
    .reports_drives = true,
    .recursion_warning =
        "WARNING: You are going to copy recursively into yourself!\n"
        "         We don't support such foolish behaviour.\n\n"
        "         Use option '-r' or try another deal! Good bye.\n",
    .listing = ListingStream::standard_error,
    .prompt_text = "copy to %s",
    .listing_tail = " --> %-16s",
    .action = copy_file,
    .walk_mode = walk_files_first,
    .per_argument = copy_argument,
    .exit_rule = ExitRule::last_result,
    .after_statistics = nullptr,
    .previews = true,
};

}  // namespace
}  // namespace fcore

int main(int argc, char** argv) { return fcore::run_tool_main(fcore::fcopy_tool, argc, argv); }
