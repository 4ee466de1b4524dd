#include "core/frame/driver.h"

#include "core/frame/built_names.h"
#include "core/frame/walk_jobs.h"
#include "core/frame/output_check.h"
#include "core/frame/preview_names.h"
#include "core/frame/stats.h"
#include "core/select/path.h"
#include "core/select/selection.h"

namespace fcore {

namespace {

// What `pair_step` returns for a selected step: the caller reads the source walk's state.
constexpr int step_selected = 1;
constexpr int step_selected_untested = 0;  // selected without the pair tests

// Results of `pair_tests` that select the pair.
constexpr int pair_selected = 1;
constexpr int pair_selected_by_age = 3;

constexpr int not_chosen = -1;

// What the pair step returns for a file whose built name, looked up, gave `found` and showed
// `second`, or `not_chosen`.
int pair_choice(const OptionSet& options, const FileEntry& source, int found,
                const FileEntry& second) {
  // A directory under the built name: the file goes to the frame without the pair tests.
  if (found == lookup_directory) return step_selected_untested;
  if (found != lookup_plain && found != walk_ended) return not_chosen;
  const int selected = pair_tests(options, source, found == lookup_plain ? &second : nullptr);
  return selected == pair_selected || selected == pair_selected_by_age ? selected : not_chosen;
}

// What the lookup of a built name that gave `found` finds in a preview, where the run may
// already have taken the name away or built it; the second walk's state tells it as a
// lookup would have (`looked_from`: its state before the lookup).
int preview_lookup(SourceWalker& second, int found, int looked_from) {
  if (found == walk_no_level) return found;
  const PreviewNames::Met met = run_preview_names().find(second.path, second.path_end);
  if (!met.touched) return found;
  if (preview_meets(second)) {
    second.state = looked_from;
    return lookup_plain;
  }
  second.state = walk_ended;
  return walk_ended;
}

// Whether a file the pair tests pass over is selected whatever they say: a name the run has
// moved a file into (in `guarded`) stops any later source that builds it, so the file is
// selected for its frame to refuse it (a file the tests select meets the same refusal there);
// a pair whose action `complete` tells is done but for the source is finished.
bool selected_regardless(const std::string& source_path, int found,
                         const std::string& second_path, size_t name_start, BuiltNames* guarded,
                         PairComplete complete) {
  if (guarded != nullptr && guarded->find(second_path, name_start).has_value()) return true;
  return found == lookup_plain && complete != nullptr &&
         complete(source_path, second_path);
}

}  // namespace

bool preview_meets(SourceWalker& walker) {
  PreviewNames::Met met = run_preview_names().find(walker.path, walker.path_end);
  if (!met.touched || !walker.top) return !met.touched;
  FileEntry& entry = walker.top->search.entry;
  std::string name = std::move(entry.name);
  entry = met.built.has_value() ? std::move(*met.built) : FileEntry();
  entry.name = std::move(name);
  return met.built.has_value();
}

void note_undone(const SourceWalker& source, const SourceWalker* second) {
  if (source.undone != 0 || (second != nullptr && second->undone != 0)) mark_run_failed();
}

std::FILE* listing_stream(const ToolTable& tool, uint32_t flags) {
  if (tool.listing == ListingStream::standard_error || (flags & PRINTS)) return stderr;
  return stdout;
}

FrameSetup frame_setup(const ToolTable& tool, uint32_t flags) {
  FrameSetup setup;
  setup.listing = listing_stream(tool, flags);
  setup.flags = flags;
  setup.prompt_text = tool.prompt_text != nullptr ? tool.prompt_text : "";
  setup.listing_tail = tool.listing_tail != nullptr ? tool.listing_tail : "";
  setup.action = tool.action;
  return setup;
}

ArgumentWalk argument_walk(const ToolTable& tool, const OptionSet& options, uint32_t flags) {
  ArgumentWalk walk;
  walk.frame = frame_setup(tool, flags);
  walk.frame.preview = tool.previews && options.dry_run;
  walk.status_at_open = tool.status_at_open;
  walk.shows_progress = tool.shows_progress;
  return walk;
}

std::string walk_directory(const SourceWalker& walker) {
  std::string drive;
  std::string directory;
  split_path(walker.path, &drive, &directory, nullptr, nullptr);
  return join_path(drive, directory, "", "");
}

int pair_step(const OptionSet& options, SourceWalker& source, SourceWalker* second,
              BuiltNames* guarded, PairComplete complete) {
  for (;;) {
    const int step = walk_step(source);
    if (second == nullptr) {
      if (step == walk_entry) {
        if (date_tests(options, walker_entry(source)) != 0) continue;
        return step_selected;
      }
      if (step == walk_entered) return step_selected;
      if (step == walk_ended || step == walk_no_level) {
        end_walk(source);
        return pair_end;
      }
      continue;
    }

    if (step == walk_entry && date_tests(options, walker_entry(source)) != 0) continue;
    const int follow = follow_step(source, *second);
    if (follow == walk_entered) return step_selected_untested;
    if (follow == walk_ended || follow == walk_no_level) {
      end_walk(*second);
      end_walk(source);
      return pair_end;
    }
    if (follow == walk_left) continue;

    const int looked_from = second->state;
    int found = lookup_second(*second);
    if (options.dry_run) found = preview_lookup(*second, found, looked_from);
    int choice = pair_choice(options, walker_entry(source), found, walker_entry(*second));
    // A file passed over for want of a lookup is decided on what is really there.
    if (choice == not_chosen && second->lookup_skipped) {
      found = reread_second(*second);
      choice = pair_choice(options, walker_entry(source), found, walker_entry(*second));
    }
    if (choice == not_chosen &&
        selected_regardless(source.path, found, second->path, second->path_end, guarded,
                            complete)) {
      choice = step_selected_untested;
    }
    if (choice != not_chosen) return choice;
  }
}

bool pair_selects(const OptionSet& options, const FileEntry& source, int found,
                  const FileEntry& second) {
  return pair_choice(options, source, found, second) != not_chosen;
}

bool pair_still_selected(const ArgumentWalk& walk, const OptionSet& options,
                         const FileEntry& source, const std::string& source_path, int found,
                         const FileEntry& second, const std::string& second_path,
                         size_t name_start) {
  if (pair_choice(options, source, found, second) != not_chosen) return true;
  BuiltNames* const guarded = walk.guards_built_names ? walk.built_names : nullptr;
  return selected_regardless(source_path, found, second_path, name_start, guarded,
                             walk.complete);
}

bool built_name_refused(const ArgumentWalk& walk, std::string_view second_text,
                        size_t name_start) {
  return walk.guards_built_names && walk.built_names != nullptr &&
         walk.built_names->find(second_text, name_start).has_value();
}

int run_file_frame(const ArgumentWalk& walk, const OptionSet& options, const FileEntry& source,
                   const FileEntry* second, std::string_view source_path,
                   std::optional<std::string_view> second_text, size_t name_start,
                   int foreseen) {
  std::optional<std::string_view> earlier;
  if (walk.built_names != nullptr && second_text.has_value()) {
    earlier = walk.built_names->find(*second_text, name_start);
  }
  if (earlier.has_value() && walk.guards_built_names) {
    return file_frame_refused(walk.frame, source, second, source_path, second_text, options,
                              *earlier);
  }
  // A preview keeps the source that builds a name, to name it to the later ones.
  const std::optional<std::string_view> note =
      walk.frame.preview ? earlier : std::optional<std::string_view>();
  const int result =
      file_frame(walk.frame, source, second, source_path, second_text, options, note, foreseen);
  if (result == frame_done && walk.built_names != nullptr && second_text.has_value()) {
    walk.built_names->add(*second_text, name_start, walk.frame.preview ? source_path : "");
  }
  return result;
}

namespace {

int settled_outcome(const ArgumentWalk& walk, int result, const FileEntry& source,
                    RunStats& stats) {
  if (result == frame_done) {
    stats_add_file(source.size, stats);
    return outcome_settled;
  }
  if (result == frame_no) return outcome_settled;
  const bool failed = walk.verdict == nullptr || !walk.verdict(result);
  // A preview asks nothing: a file it shows failing (no room, a failure the statuses show)
  // is left out of the counts, as in the real run, and the preview goes on. It does not fail
  // the preview itself, whose status says whether the preview could be made.
  if (walk.frame.preview) return outcome_settled;
  const int answer = error_prompt(walk.frame.listing, walk.frame.flags | CONFIRM);
  if (answer == prompt_continue || answer == prompt_abort) {
    if (failed) mark_run_failed();
    return answer == prompt_continue ? outcome_settled : outcome_aborted;
  }
  return outcome_retry;
}

}  // namespace

int file_outcome(const ArgumentWalk& walk, int result, const FileEntry& source,
                 RunStats& stats) {
  const int outcome = settled_outcome(walk, result, source, stats);
  // Output that cannot be written ends the run at this file, as Abort does.
  if (outcome != outcome_aborted && output_lost()) return outcome_aborted;
  return outcome;
}

}  // namespace fcore
