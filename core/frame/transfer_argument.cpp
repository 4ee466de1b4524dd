#include "core/frame/transfer_argument.h"

#include <cerrno>
#include <string>
#include <vector>

#include "core/fileops/metadata.h"
#include "core/fileops/relocate.h"
#include "core/frame/built_names.h"
#include "core/frame/copy_jobs.h"
#include "core/frame/preview_names.h"
#include "core/frame/stats.h"
#include "core/platform/drives.h"
#include "core/platform/files.h"
#include "core/platform/real_location.h"
#include "core/select/matcher.h"
#include "core/select/path.h"
#include "core/select/selection.h"

namespace fcore {

namespace {

// Whether moves keep the names they moved files into and refuse to replace them. Only a
// build made to measure what that costs leaves it out.
#ifdef FSUITE_WITHOUT_MOVE_GUARD
constexpr bool move_guard_built = false;
#else
constexpr bool move_guard_built = true;
#endif

// The directory a walk stands in now (what it entered last), with a final separator.
std::string current_directory(const SourceWalker& walker) {
  std::string directory = walker.path.substr(0, walker.path_end);
  if (directory.empty() || directory.back() != '/') {
    directory.push_back('/');
  }
  return directory;
}

// Whether the source and the destination of a pair are one directory entry, however their
// texts spell it: a move onto itself changes nothing and fails in nothing.
bool same_entry(const SourceWalker& source, const SourceWalker& second) {
  const std::string_view source_path(source.path);
  const std::string_view second_path(second.path);
  if (source_path.substr(source.path_end) != second_path.substr(second.path_end)) return false;
  return real_location(source_path.substr(0, source.path_end)) ==
         real_location(second_path.substr(0, second.path_end));
}

// Whether a level of the destination's directory is a file that is no directory, there or
// put there by the run: no directory can be made in its place. The levels that are missing
// (or that an earlier move took away) are made by the run. A preview changes nothing on the
// disk, so what the disk holds at each level of the directory met last is kept; what the run
// has done to those names is asked each time.
bool directory_blocked(const SourceWalker& second) {
  struct Level {
    size_t start;  // where its name begins in the directory's text
    size_t end;    // where it ends
    int found;     // what the disk holds there: a `LookupResult`, or `walk_ended` for nothing
  };
  static std::string directory_met;
  static std::vector<Level> levels;
  const std::string_view directory = std::string_view(second.path).substr(0, second.path_end);
  if (directory != directory_met) {
    directory_met.assign(directory);
    levels.clear();
    FileEntry entry;
    size_t start = 0;
    for (size_t slash = directory.find('/'); slash != std::string_view::npos;
         start = slash + 1, slash = directory.find('/', start)) {
      if (slash == start) continue;  // the root, or a doubled separator
      const int found = lookup_path(directory.substr(0, slash), start, entry);
      levels.push_back(Level{start, slash, found});
      if (found != lookup_directory && found != lookup_plain && found != walk_ended) break;
    }
  }
  for (const Level& level : levels) {
    if (level.found == lookup_directory) continue;
    if (level.found != lookup_plain && level.found != walk_ended) return false;
    const PreviewNames::Met met = run_preview_names().find(directory.substr(0, level.end), level.start);
    if (met.built.has_value() || (level.found == lookup_plain && !met.touched)) return true;
  }
  return false;
}

// The failure a copy or a move meets at its destination that its status already shows: a
// file where a level of its directory is to be ("Not a directory": the copy cannot create
// its destination, the move cannot rename into it), a directory under the destination name
// ("Is a directory", the destination cannot be opened), or a read-only file there, which a
// copy cannot overwrite (the destination cannot be opened) and a move cannot delete before
// its rename on one file system. A link there is replaced as a link, whatever it points to.
int foreseen_at_destination(const SourceWalker& source, const SourceWalker* second,
                            uint32_t flags, Transfer kind) {
  if (second == nullptr || !second->top) return 0;
  if (second->state == walk_ended) {
    if (!directory_blocked(*second)) return 0;
    restore_last_error(LastError{ENOTDIR});
    return kind == Transfer::move ? err_rename : err_create_dest;
  }
  const DirSearch& found = second->top->search;
  if (found.via_link) return 0;
  int cause = 0;
  int result = err_create_dest;
  if (entry_is_directory(found)) {
    cause = EISDIR;
  } else if (entry_is_plain(found) && (found.entry.attributes & attr_read_only) != 0) {
    if (kind == Transfer::move && same_entry(source, *second)) return 0;
    cause = EACCES;
    if (kind == Transfer::move && (flags & same_drive) != 0) result = err_delete_dest;
  }
  if (cause == 0) return 0;
  restore_last_error(LastError{cause});
  return result;
}

int foreseen_copy(const SourceWalker& source, const SourceWalker* second, uint32_t flags) {
  return foreseen_at_destination(source, second, flags, Transfer::copy);
}

// A move across file systems also copies a read-only source, and then cannot delete it: the
// source stays, a failed file ("Permission denied"). A rename on one file system moves it.
int foreseen_move(const SourceWalker& source, const SourceWalker* second, uint32_t flags) {
  const int at_destination = foreseen_at_destination(source, second, flags, Transfer::move);
  if (at_destination != 0 || (flags & same_drive) != 0 || !source.top) return at_destination;
  const DirSearch& found = source.top->search;
  if (found.via_link || !entry_is_plain(found) || (found.entry.attributes & attr_read_only) == 0) {
    return 0;
  }
  restore_last_error(LastError{EACCES});
  return err_delete_source;
}

}  // namespace

bool recursion_by_text(std::string_view source_directory, std::string_view dest_directory) {
  std::string source_drive;
  std::string source_text;
  std::string dest_drive_text;
  std::string dest_text;
  split_path(source_directory, &source_drive, &source_text, nullptr, nullptr);
  split_path(dest_directory, &dest_drive_text, &dest_text, nullptr, nullptr);
  // Drive letters name the one file tree, whatever their case; the directory texts compare
  // as exact bytes: names that differ in case are different directories here. What the text
  // cannot see (links, "..", case-insensitive file systems) the real locations catch.
  if (compare_folded(source_drive, dest_drive_text, 0) != 0) return false;
  const size_t n = source_text.size();
  return n > 0 && n < dest_text.size() && dest_text.compare(0, n, source_text) == 0;
}

bool recursion_by_location(std::string_view source_directory, std::string_view dest_directory) {
  const std::string source = real_location(source_directory);
  const std::string dest = real_location(dest_directory);
  if (source.empty() || dest.empty() || dest.size() <= source.size()) return false;
  if (dest.compare(0, source.size(), source) != 0) return false;
  return source == "/" || dest[source.size()] == '/';
}

int transfer_argument(Transfer kind, const ToolTable& tool, const OptionSet& options,
                      uint32_t flags, SourceWalker& source, SourceWalker* second,
                      RunStats& stats) {
  if (second == nullptr) return arg_done;
  const std::string dest_directory = walk_directory(*second);
  if (measure_cluster(dest_directory, stats) != 0) return arg_dest_drive;
  dest_drive = dest_directory;
  const std::string source_directory = walk_directory(source);
  if (measure_cluster(source_directory, stats) != 0) return arg_source_drive;

  // A copy needs room on any file system; a rename on one frees at most the replaced file.
  if (kind == Transfer::move && same_file_system(source_directory, dest_directory)) {
    flags |= same_drive;
  }
  if ((flags & RECURSIVE) != 0 && (recursion_by_text(source_directory, dest_directory) ||
                                   recursion_by_location(source_directory, dest_directory))) {
    return arg_recursion;
  }

  ArgumentWalk walk = argument_walk(tool, options, flags);
  // A name this run has moved a file into is never replaced by a later source of the run,
  // in this argument or another one. A preview keeps the names it would act on, so that it
  // shows the same refusals, and for a copy names the earlier source that builds a name.
  if ((kind == Transfer::move && move_guard_built) || walk.frame.preview) {
    walk.built_names = &run_built_names();
    if (walk.frame.preview) walk.built_names->read_each_directory_once();
    walk.guards_built_names = kind == Transfer::move;
  }
  // A preview meets every name as the earlier files of the run leave it, and shows the
  // failures the statuses already show.
  walk.source_goes = kind == Transfer::move;
  walk.second_built = true;
  walk.foresee = kind == Transfer::move ? foreseen_move : foreseen_copy;
  // A move run again after an interruption finishes what it left in both places.
  if (kind == Transfer::move) walk.complete = move_complete_but_source;
  // New files of a copy, or of a move across file systems, may be written beside the walk.
  std::optional<CopyJobs> copies;
  if (!walk.frame.preview && (kind == Transfer::copy || (flags & same_drive) == 0)) {
    walk.copies = &copies.emplace(dest_directory, options, stats, kind == Transfer::move);
  }
  if (!walk.frame.preview && (flags & ATTRIBS) != 0 && (options.attr_mask & letter_D) != 0) {
    // The source walk skips reading a directory a second time when its first reading met no
    // subdirectory, so nothing may create a directory inside the walked tree while it runs.
    // The directories made here lie in the destination tree, which the recursion refusal
    // above keeps out of the source tree (or which is the source tree itself, where each
    // directory made is the one just entered, already there); removing source directories
    // adds none.
    CopyJobs* copier = walk.copies;
    walk.entered_directory = [kind, source_directory, copier](SourceWalker& entered,
                                                              SourceWalker* destination) {
      // An existing directory is fine, and a source directory that still holds files
      // stays. The climb stops at the directory the argument named.
      if (destination != nullptr &&
          make_dir_chain(current_directory(*destination)) == chain_created &&
          copier != nullptr) {
        copier->made_directory(*destination);
      }
      if (kind == Transfer::move) remove_dir_chain(current_directory(entered), source_directory);
    };
    // The directories made lie in the destination, where the copies before them are named
    // already or go through their own directories: nothing waits for them.
    walk.entered_after_files = false;
  }
  const int result = walk_argument(options, source, second, stats, walk);
  // The sources of the argument's moves across file systems go once their copies are safe;
  // a source that stays is a failed file of the run.
  if (kind == Transfer::move && finish_moves() > 0) mark_run_failed();
  return result;
}

}  // namespace fcore
