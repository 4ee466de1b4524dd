// The skeleton every tool runs: the main routine (command line, help, one per-argument
// routine per source name or source/second pair, closing statistics, exit status), the
// pair step that advances a source walk and its second walk with the selection tests, and
// the walk loop of a per-argument routine that hands each selected file to the per-file
// frame and resolves failures with the error prompt. A tool is a `ToolTable` (its constants,
// its per-argument routine and its action) handed to `run_tool_main`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fcore.h"
#include "core/frame/file_frame.h"
#include "core/frame/file_task.h"
#include "core/select/walker.h"

namespace fcore {

struct ToolTable;
struct NameList;
class BuiltNames;
class CopyJobs;

// One word of a tool's bracketed list, in the order given.
struct ListWord {
  std::string text;          // empty for a placeholder
  bool placeholder = false;  // the word began with "~": the file's path goes there
};

// What the command line gave one run besides its options and names, handed to every
// argument of the run: the bracketed words of the tools that take them, in the order given.
struct ToolRun {
  std::vector<ListWord> words;
};

// A tool's per-argument routine: works one source walk (and its second walk, null when the
// tool takes single names); returns an `ArgumentResult`. It may fill `cluster_size` of the
// options; the flag word is the options' flags for this run.
using ArgumentRoutine = int (*)(const ToolTable& tool, const ToolRun& run, OptionSet& options,
                                uint32_t flags, SourceWalker& source, SourceWalker* second,
                                RunStats& stats);

// How many names one argument takes.
enum class NamesPerArgument {
  one,
  two,               // source and destination, the last source paired with "" if need be
  two_if_age_or_exist  // two when AGE or EXIST is on (the second name is a dependency)
};

// Where the listing line goes.
enum class ListingStream {
  standard_error,
  standard_output  // switched to standard error when PRINTS is on
};

enum class ExitRule {
  last_result,  // the result of the last argument (0 after the help)
  always_zero
};

// Everything in which one tool's skeleton differs from another's.
struct ToolTable {
  const char* const* titles;       // the help's program pages, ended by a null entry
  const char* letters;             // option letters the help lists
  uint32_t start_flags;            // options on at start
  NamesPerArgument names;
  const char* word;                // word of the closing line
  const char* print_word;          // word in print mode, whose statistics go to standard
                                   // error; null: the tool has no print mode
  bool reports_drives;             // main reports 257 and 258
  const char* recursion_warning;   // main's text for 259; null: not reported
  ListingStream listing;
  const char* prompt_text;         // second line of the confirmation, "%s" = second text
  const char* listing_tail;        // end of the listing line, "%s" = second text
  Action action;                   // none: files are only listed
  unsigned walk_mode;              // order of a recursive source walk
  ArgumentRoutine per_argument;
  ExitRule exit_rule;
  void (*after_statistics)(const RunStats& stats);  // lines after the closing statistics; may be null
  // The reason that refuses a command line without any name, or with an empty one; null:
  // the empty name walks the current directory.
  const char* no_name_refusal = nullptr;
  // Whether a run with these options works through whole directory trees, removing what it
  // walks: a source name whose directory is the root is then refused. Null: never.
  bool (*works_through_trees)(const OptionSet& options) = nullptr;
  // "--dry-run" previews the run: every file the run would act on is shown and nothing is
  // done (the tools that change files or start commands). Otherwise the run goes on as usual.
  bool previews = false;
  // What the work on each file needs, for the core to decide how the walk runs it:
  // - `status_at_open`: the work needs nothing of a file's status before it opens (or
  //   deletes) the file, and reads it there; where nothing shown or tested needs it either,
  //   the walk hands such files over unread.
  // - `shows_progress`: a long file's work shows how far it is on the listing's terminal;
  //   where it can, and for one file named alone, each file is done in turn.
  bool status_at_open = false;
  bool shows_progress = false;
};

// Answers "--help" (syntax, title and option list on standard output) and "--version"
// ("PROGRAM (fsuite) VERSION") when one of them is among the arguments, the first one met
// winning. Returns the exit status to end with, or nothing when neither was given. The main
// routines below call it first; tools that take words out of their arguments before them
// call it with what is left (entry 0 of `arguments` is the program).
std::optional<int> standard_option(const ToolTable& tool, int argc, const char* const* argv);
std::optional<int> standard_option(const ToolTable& tool, const NameList& arguments);

// The main routine of a tool. Returns the exit status for `main`, already brought into the
// range of an exit status (257, 258, 259 and 272 become 1, 2, 3 and 16).
int run_tool_main(const ToolTable& tool, int argc, const char* const* argv);
// The same for an argument list the tool built itself (entry 0 is the program), as the tools
// with a bracketed word list do.
int run_tool_main(const ToolTable& tool, const NameList& arguments);

// The main routine of a tool that takes a bracketed word list besides its options and names
// (`ffind`, `fexec`): takes the words out of the arguments, answers "--help" and "--version"
// given outside the brackets, shows the help when no word was given, and otherwise runs the
// other arguments as `run_tool_main` does, with the words in the run's `ToolRun`.
int run_word_tool_main(const ToolTable& tool, int argc, const char* const* argv);

// Shows the banner and the interactive help for `tool` with the state of `options`;
// `program` is the program's path as typed.
void show_tool_help(const ToolTable& tool, const OptionSet& options, const char* program);

// The stream a tool's listing line goes to under `flags`.
std::FILE* listing_stream(const ToolTable& tool, uint32_t flags);

// The frame texts of `tool` for an argument worked with `flags`.
FrameSetup frame_setup(const ToolTable& tool, uint32_t flags);

// The drive and directory of a walk's current path: the text whose drive is measured.
std::string walk_directory(const SourceWalker& walker);

// Tells whether the action on a pair is done already but for the source (a move run again
// after an interruption): such a pair is selected whatever the pair tests say.
using PairComplete = bool (*)(const std::string& source, const std::string& second);

// Advances `source` to the next selected step, letting `second` (null: single names) follow
// it with the pair tests. Returns `pair_end` when the walk has ended (both walks are then
// released); otherwise `source.state` tells what was selected: `walk_entry` for a file,
// `walk_entered` for an entered subdirectory. A file whose built name is in `guarded` is
// selected whatever the pair tests say, for its frame to refuse it; so is a plain file the
// tests pass over whose action `complete` tells is done but for the source.
int pair_step(const OptionSet& options, SourceWalker& source, SourceWalker* second,
              BuiltNames* guarded = nullptr, PairComplete complete = nullptr);

// How one argument's walk treats what the pair step selects.
struct ArgumentWalk {
  FrameSetup frame;
  // The second text handed with every file: this text when set, else the second walk's
  // path name (no second text without a second walk).
  std::optional<std::string> second_text;
  // Replaces the per-file frame (tools with their own listing and question); returns a
  // frame result.
  std::function<int(SourceWalker& source, SourceWalker* second)> file_step;
  // Called for every subdirectory the source walk enters, after it was counted.
  std::function<void(SourceWalker& source, SourceWalker* second)> entered_directory;
  // Whether `entered_directory` meets what the files before the directory did, so that a
  // pool first finishes them; false where nothing it does depends on them.
  bool entered_after_files = true;
  // Tells the results that are a verdict on the file rather than a failure of it (a
  // difference found, a string not found): the error prompt still follows them, but they do
  // not make the run end with `exit_failed_file`. None: every error result is a failure.
  bool (*verdict)(int result) = nullptr;
  // The copies that may be made beside the walk, each new file a job of the walk's pool
  // (none: every file is done in turn by the frame).
  CopyJobs* copies = nullptr;
  // The destination names the run has acted on, each kept once its frame succeeded (none:
  // nothing is kept). With `guards_built_names` a later source that builds one of them is
  // refused before the pair tests, whatever they would say (a move never replaces what the
  // run itself moved in).
  BuiltNames* built_names = nullptr;
  bool guards_built_names = false;
  // The action in the form the workers of a pool may run on each file as the walk found it;
  // used for the files of a walk where no answer and no earlier file can change what
  // happens to a later one (no CONFIRM, no BREAK, no second walk). None: the frame's
  // `action` in turn.
  WalkedAction walked_action = nullptr;
  // The file step in the form whose work a pool's workers may do, for a tool whose file
  // step only reads files: used where no question is asked (no CONFIRM) and there is no
  // second walk. It makes the task of the walk's current file.
  std::function<std::unique_ptr<FileTask>(const SourceWalker& source)> file_task;
  // Pairs whose action is done but for the source are selected whatever the pair tests say
  // (none: the pair tests alone decide).
  PairComplete complete = nullptr;
  // A preview follows what the real run has done before each file: the action takes the
  // source's name away (a delete, a move), so that a later name of the run that selects it
  // finds nothing; the action builds the second name, which a later file then meets holding
  // the source's status.
  bool source_goes = false;
  bool second_built = false;
  // A preview: the failure of the action that the statuses already show (the walks' current
  // entries, the frame's flags), as the action's result with the last error set to its
  // cause as the real run would report them; 0 where none shows. None: nothing is foreseen.
  int (*foresee)(const SourceWalker& source, const SourceWalker* second, uint32_t flags) = nullptr;
  // The tool's needs (`ToolTable`), by which the loop decides how each file is worked.
  bool status_at_open = false;
  bool shows_progress = false;
};

// The walk of an argument of `tool` worked with `flags`: its frame texts, a preview where the
// tool previews and "--dry-run" was given, and the tool's needs.
ArgumentWalk argument_walk(const ToolTable& tool, const OptionSet& options, uint32_t flags);

// Makes `walk` remove each directory it enters that is empty then, and the enclosing ones
// that become empty by that, up to the directory the argument named; every directory removed
// counts one cluster of freed space in `stats`. Nothing is reported. A directory removed is
// left at once: the walk goes on in the one that held it.
void remove_empty_entered(ArgumentWalk& walk, RunStats& stats);

// Whether the walk refuses a file whose built name is `second_text` (its name from
// `name_start` on): a name the run has acted on, where the walk guards those.
bool built_name_refused(const ArgumentWalk& walk, std::string_view second_text,
                        size_t name_start);

// The per-file frame of a file whose second text names its destination (its name from
// `name_start` on), or the frame's refusal when the walk guards that name; a name whose
// frame succeeded is kept in the walk's `built_names`. `foreseen` is the failure a preview
// shows in place of the action's outcome (0: none).
int run_file_frame(const ArgumentWalk& walk, const OptionSet& options, const FileEntry& source,
                   const FileEntry* second, std::string_view source_path,
                   std::optional<std::string_view> second_text, size_t name_start,
                   int foreseen = 0);

// The pair decision made again for a file the walk selected earlier, on its built name
// looked up now with the result `found` showing `second`: the pair tests, or a name the walk
// guards (its frame refuses the file), or a pair whose action is done but for the source;
// as `pair_step` decides.
bool pair_still_selected(const ArgumentWalk& walk, const OptionSet& options,
                         const FileEntry& source, const std::string& source_path, int found,
                         const FileEntry& second, const std::string& second_path,
                         size_t name_start);

// Whether the pair step selects a file whose built name was looked up with the result
// `found` (a `LookupResult`, or `walk_ended` for nothing there) and showed `second`: a
// directory there takes the file without the pair tests; the pair tests decide on a plain
// file or on nothing at all.
bool pair_selects(const OptionSet& options, const FileEntry& source, int found,
                  const FileEntry& second);

// What became of a file after its frame returned `result`.
enum FileOutcome : int {
  outcome_settled,  // done (and counted), skipped, or failed and given up with Continue
  outcome_retry,    // failed; the frame is to run again
  outcome_aborted   // failed; the user chose Abort
};

// Counts a file done, or asks the error prompt after a failed one (the failures that stay
// failed are noted with `mark_run_failed`). Returns a `FileOutcome`.
int file_outcome(const ArgumentWalk& walk, int result, const FileEntry& source, RunStats& stats);

// Notes that a file's action failed and stayed failed: the run then ends with
// `exit_failed_file` where it would end with 0. `walk_argument` notes the failures that
// reach its error prompt; a tool notes those it finds elsewhere.
void mark_run_failed();

// Whether a failure was noted in this run.
bool run_has_failed();

// The walk loop of a per-argument routine: repeats `pair_step` to the end of the walk, runs
// the frame (or `file_step`) for every selected file, counts the files done and the entered
// subdirectories, and asks the error prompt on the listing stream after a failure
// (Continue, Abort, or Retry with the second entry read again). A failure that is not
// retried with success is noted with `mark_run_failed`. Returns `arg_done`, or `arg_aborted`
// after Abort.
int walk_argument(const OptionSet& options, SourceWalker& source, SourceWalker* second,
                  RunStats& stats, const ArgumentWalk& walk);

// A walk that left directories or files undone (each reported by the walk) fails the run,
// so that a script never takes a partial walk for a whole one.
void note_undone(const SourceWalker& source, const SourceWalker* second);

}  // namespace fcore
