// fdel: deletes every file that matches its wildcard names, asking for each one by default,
// and on request removes the directories the walk enters once they are empty.
#include <cstdio>

#include "core/fcore.h"
#include "core/fileops/erase.h"
#include "core/frame/driver.h"
#include "core/frame/number_text.h"
#include "core/frame/stats.h"
#include "core/select/selection.h"

namespace fcore {
namespace {

const char* const fdel_titles[] = {
    "Delete files\n\n"
    "There is no file name expansion for skipped file name or file extension\n"
    "You must write '*.bak', if you want to delete all backup files.\n"
    "'.bak' is not enough; safety first !!!\n",
    nullptr};

// The attribute selection with D removes the directories the walk enters, once empty.
bool removes_entered(const OptionSet& options) {
  return (options.flags & ATTRIBS) != 0 && (options.attr_mask & letter_D) != 0;
}

int delete_argument(const ToolTable& tool, const ToolRun& /*run*/, OptionSet& options,
                    uint32_t flags, SourceWalker& source, SourceWalker* second, RunStats& stats) {
  if (measure_cluster(walk_directory(source), stats) != 0) return arg_source_drive;
  freed_space.cluster_bytes = stats.cluster_bytes;
  ArgumentWalk walk = argument_walk(tool, options, flags);
  // A preview meets no file the run has deleted already, and shows the deletes that the
  // statuses tell will fail.
  walk.source_goes = true;
  walk.foresee = foresee_erase;
  // A preview deletes nothing beside the walk and removes no directory either; the ones the
  // walk enters are counted as usual.
  if (!walk.frame.preview) walk.walked_action = erase_walked;
  if (!walk.frame.preview && removes_entered(options)) remove_empty_entered(walk, stats);
  return walk_argument(options, source, second, stats, walk);
}

// The freed-space line: the clusters freed times the cluster size, in a column of 15. A file
// counts once, when its last name went; the disk-usage line above counts every name.
void write_freed_space(const RunStats& stats) {
  const uint64_t freed = freed_space.clusters;
  if (freed == 0) return;
  std::printf("at least %s byte(s) freed\n", format_count(freed * stats.cluster_bytes, 15).c_str());
}

// A recursive delete empties every directory below the source's; an attribute selection
// with D removes the directories the walk enters.
bool deletes_trees(const OptionSet& options) {
  return (options.flags & RECURSIVE) != 0 || removes_entered(options);
}

const ToolTable fdel_tool = {
    .titles = fdel_titles,
    .letters = letters_pair_tools,
    .start_flags = start_fdel,
    .names = NamesPerArgument::two_if_age_or_exist,
    .word = "deleted",
    .print_word = nullptr,
    .reports_drives = false,
    .recursion_warning = nullptr,
    .listing = ListingStream::standard_output,
    .prompt_text = "delete",
    .listing_tail = " ==X ",
    .action = erase_file,
    .walk_mode = walk_subdirs_first,
    .per_argument = delete_argument,
    .exit_rule = ExitRule::always_zero,
    .after_statistics = write_freed_space,
    .no_name_refusal = "no file name given, name the files to delete (for example '*')",
    .works_through_trees = deletes_trees,
    .previews = true,
    .status_at_open = true,
};

}  // namespace
}  // namespace fcore

int main(int argc, char** argv) { return fcore::run_tool_main(fcore::fdel_tool, argc, argv); }
