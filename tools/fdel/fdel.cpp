// fdel: deletes every file that matches its wildcard names, asking for each one by default,
// and on request removes the directories the walk enters once they are empty.
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/fcore.h"
#include "core/fileops/erase.h"
#include "core/fileops/metadata.h"
#include "core/frame/driver.h"
#include "core/frame/number_text.h"
#include "core/frame/stats.h"
#include "core/platform/files.h"
#include "core/select/selection.h"

namespace fcore {
namespace {

const char* const fdel_titles[] = {
    "Delete files\n\n"
    "There is no file name expansion for skipped file name or file extension\n"
    "You must write '*.bak', if you want to delete all backup files.\n"
    "'.bak' is not enough; safety first !!!\n",
    nullptr};

// The level of the directory the walk started in.
const WalkLevel* top_level(const SourceWalker& walker) {
  const WalkLevel* level = walker.top.get();
  while (level != nullptr && level->enclosing != nullptr) level = level->enclosing.get();
  return level;
}

// Removes the directory the walk has just entered when it is empty, and the enclosing ones
// that become empty by that, up to the directory the argument named; every directory removed
// counts one cluster of freed space. Nothing is reported. Returns how many were removed.
uint64_t remove_entered(EnteredDirectories& directories, SourceWalker& walker,
                        RunStats& stats) {
  // The walk read the entered directory's status in the level that holds it. Its names are
  // read now rather than on the walk's next step: a directory that holds any is not tried.
  const WalkLevel* holder = walker.top ? walker.top->enclosing.get() : nullptr;
  const FileEntry* status = holder != nullptr ? &holder->search.entry : nullptr;
  const NamesSeen names = entered_names(walker);
  // The directory the walk started in: the text its entered directories follow.
  const WalkLevel* top = top_level(walker);
  const std::string_view path(walker.path);
  const uint64_t removed = directories.entered(
      path.substr(0, top != nullptr ? top->saved_end : 0), path.substr(0, walker.path_end),
      status != nullptr ? status->links : 0,
      status != nullptr && (status->attributes & attr_read_only) != 0, names,
      top != nullptr ? top->search.seen : NamesSeen{});
  stats.clusters += removed;
  freed_space.clusters += removed;
  return removed;
}

// The failure of a delete that the file's status already shows: a directory is no file to
// delete ("Is a directory"), and a read-only file stays ("Permission denied"); a symbolic
// link has no read-only state of its own.
int foreseen_delete(const SourceWalker& source, const SourceWalker* /*second*/,
                    uint32_t /*flags*/) {
  if (!source.top) return 0;
  const DirSearch& found = source.top->search;
  int cause = 0;
  if (entry_is_directory(found)) {
    cause = EISDIR;
  } else if (!found.via_link && (found.entry.attributes & attr_read_only) != 0) {
    cause = EACCES;
  }
  if (cause == 0) return 0;
  restore_last_error(LastError{cause});
  return err_delete_source;
}

int delete_argument(const ToolTable& tool, OptionSet& options, uint32_t flags,
                    SourceWalker& source, SourceWalker* second, RunStats& stats) {
  if (measure_cluster(walk_directory(source), stats) != 0) return arg_source_drive;
  freed_space.cluster_bytes = stats.cluster_bytes;
  ArgumentWalk walk;
  walk.frame = frame_setup(tool, flags);
  walk.frame.preview = options.dry_run;
  // A preview meets no file the run has deleted already, and shows the deletes that the
  // statuses tell will fail.
  walk.source_goes = true;
  walk.foresee = foreseen_delete;
  // A preview deletes nothing on the workers and removes no directory either; the ones the
  // walk enters are counted as usual.
  if (!walk.frame.preview) walk.walked_action = erase_walked;
  if (!walk.frame.preview && (flags & ATTRIBS) != 0 && (options.attr_mask & letter_D) != 0) {
    walk.entered_directory = [&stats, directories = EnteredDirectories()](
                                 SourceWalker& entered, SourceWalker* following) mutable {
      // A directory removed on entering held nothing, and neither did the enclosing ones
      // removed with it: the walk leaves them at once rather than try to read them. It stays
      // in the directory the argument named, which ends the walk as usual. A second walk
      // follows the source level by level and leaves with it.
      uint64_t removed = remove_entered(directories, entered, stats);
      while (following == nullptr && removed > 0 && entered.top && entered.top->enclosing) {
        pop_level(entered);
        --removed;
      }
    };
    // The files before an entered directory lie in directories the walk has left, which it
    // neither removes nor climbs past: a directory that held one of them was not empty when
    // entered, and stays, and so does each directory that holds it. The workers need not
    // finish them before a removal.
    walk.entered_after_files = false;
  }
  // Where nothing shown or tested before a delete needs a file's status, the worker that
  // deletes the file reads it: the walk hands the plain files over unread.
  source.leave_plain_unread = walk.walked_action != nullptr && pool_takes(walk, second) &&
                              (flags & (JABBER | CONFIRM)) == 0 &&
                              (options.flags & (OLD | DAY | YOUNGER)) == 0;
  const int result = walk_argument(options, source, second, stats, walk);
  source.leave_plain_unread = false;
  return result;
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
  return (options.flags & RECURSIVE) != 0 ||
         ((options.flags & ATTRIBS) != 0 && (options.attr_mask & letter_D) != 0);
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
};

}  // namespace
}  // namespace fcore

int main(int argc, char** argv) { return fcore::run_tool_main(fcore::fdel_tool, argc, argv); }
