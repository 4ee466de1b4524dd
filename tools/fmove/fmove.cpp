// fmove: moves every file that matches a source wildcard name to a destination whose name is
// built from the destination pattern, for any number of source/destination pairs: a rename
// within one file system, a copy followed by deleting the source across file systems.
#include "core/fcore.h"
#include "core/fileops/relocate.h"
#include "core/frame/driver.h"
#include "core/frame/transfer_argument.h"

namespace fcore {
namespace {

const char* const fmove_titles[] = {"Move Files", nullptr};

int move_argument(const ToolTable& tool, const ToolRun& /*run*/, OptionSet& options,
                  uint32_t flags, SourceWalker& source, SourceWalker* second, RunStats& stats) {
  return transfer_argument(Transfer::move, tool, options, flags, source, second, stats);
}

// A recursive move takes every file below the source's directory away.
bool moves_trees(const OptionSet& options) { return (options.flags & RECURSIVE) != 0; }

const ToolTable fmove_tool = {
    .titles = fmove_titles,
    .letters = letters_pair_tools,
    .start_flags = start_fmove,
    .names = NamesPerArgument::two,
    .word = "moved",
    .print_word = nullptr,
    .reports_drives = true,
    .recursion_warning =
        "WARNING: You are going to move recursively into yourself!\n"
        "         We don't support such foolish behaviour.\n\n"
        "         Use option '-r' or try another deal! Good bye.\n",
    .listing = ListingStream::standard_error,
    .prompt_text = "move to %s",
    .listing_tail = " ==> %-16s",
    .action = relocate_file,
    .walk_mode = walk_files_first,
    .per_argument = move_argument,
    .exit_rule = ExitRule::last_result,
    .after_statistics = nullptr,
    .no_name_refusal = "no file name given, name the files to move (for example '*')",
    .works_through_trees = moves_trees,
    .previews = true,
};

}  // namespace
}  // namespace fcore

int main(int argc, char** argv) { return fcore::run_tool_main(fcore::fmove_tool, argc, argv); }
