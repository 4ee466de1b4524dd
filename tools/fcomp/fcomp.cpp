// fcomp: compares every file that matches a source wildcard name with its counterpart, whose
// name the following argument's template builds, and tells for each pair whether the two are
// equal, differ in length, or differ in content (and in which block).
#include "core/fcore.h"
#include "core/fileops/compare.h"
#include "core/frame/driver.h"
#include "core/frame/stats.h"

namespace fcore {
namespace {

const char* const fcomp_titles[] = {"Compare files", nullptr};

// A difference in content or length is what the comparison found, not a failure of it.
bool is_verdict(int result) {
  return result == err_different_content || result == err_different_length;
}

int compare_argument(const ToolTable& tool, const ToolRun& /*run*/, OptionSet& options,
                     uint32_t flags, SourceWalker& source, SourceWalker* second, RunStats& stats) {
  if (second == nullptr) return arg_done;
  if (measure_cluster(walk_directory(*second), stats) != 0) return arg_dest_drive;
  if (measure_cluster(walk_directory(source), stats) != 0) return arg_source_drive;
  ArgumentWalk walk = argument_walk(tool, options, flags);
  walk.verdict = is_verdict;
  return walk_argument(options, source, second, stats, walk);
}

const ToolTable fcomp_tool = {
    .titles = fcomp_titles,
    .letters = letters_pair_tools,
    .start_flags = start_fcomp,
    .names = NamesPerArgument::two,
    .word = "successfully compared",
    .print_word = nullptr,
    .reports_drives = true,
    .recursion_warning = nullptr,
    .listing = ListingStream::standard_error,
    .prompt_text = "compare with %s",
    .listing_tail = " <--> %-16s",
    .action = compare_files,
    .walk_mode = walk_files_first,
    .per_argument = compare_argument,
    .exit_rule = ExitRule::last_result,
    .after_statistics = nullptr,
};

}  // namespace
}  // namespace fcore

int main(int argc, char** argv) { return fcore::run_tool_main(fcore::fcomp_tool, argc, argv); }
