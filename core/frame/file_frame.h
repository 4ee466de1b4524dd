// The per-file frame that every selected file passes through: it shows the file (a listing
// line, or a confirmation prompt whose answers can also open the editor, the diff or a
// shell, or end the run), checks that the destination has room, runs the tool's action and
// reports its outcome. After a failure the error prompt asks how to go on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/fcore.h"
#include "core/frame/stats.h"

namespace fcore {

// What a tool hands the frame for every file of one argument.
struct FrameSetup {
  std::FILE* listing = nullptr;  // listing line, ", ok", size difference, disk-space report
  uint32_t flags = 0;            // the option flags, plus `same_drive` where the tool sets it
  std::string prompt_text;       // second line of the confirmation, one "%s" for the second text
  std::string listing_tail;      // end of the listing line, one "%s" for the second text
  Action action = nullptr;       // none: the file is only listed
  // A preview ("--dry-run"): everything is decided and shown as in the real run, but no
  // question is asked (CONFIRM counts as Yes) and the action does not run; " (dry run)" ends
  // the line in place of ", ok".
  bool preview = false;
};

// Runs the frame for one file. `second` is the entry the action will meet (size 0 when that
// file does not exist), `second_text` the text the tool pairs with the file. Returns
// `frame_done`, `frame_no`, `frame_no_room` or the action's error code. The answer Ab ends
// the process with `exit_user_abort`.
// In a preview, `earlier_builder` names the earlier source of the run that builds the same
// destination name: the line ends with a note naming it in place of " (dry run)". A preview
// given a `foreseen` failure (an action's result, the last error set to its cause) shows it
// as the real run shows that failure, and returns it.
int file_frame(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
               std::string_view source_path, std::optional<std::string_view> second_text,
               const OptionSet& options,
               std::optional<std::string_view> earlier_builder = std::nullopt,
               int foreseen = 0);

// Refuses a file whose second text names a destination this run has moved a file into: the
// file's listing line as the frame writes it without a question (with TALK, JABBER or
// CONFIRM), then the report "destination was written by this run" with "File exists" as its
// cause; returns `err_written_by_run`. In a preview, where `earlier_builder` is the earlier
// source that builds the name, the line (with TALK or JABBER) ends with a note naming it
// before the same report. Nothing is asked and nothing acts.
int file_frame_refused(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
                       std::string_view source_path, std::optional<std::string_view> second_text,
                       const OptionSet& options, std::string_view earlier_builder);

// The end of a preview's line: " (dry run)", or the note naming the earlier source that
// builds the same destination name. For the tools that write their own lines.
std::string preview_ending(std::optional<std::string_view> earlier_builder, std::FILE* stream);

// Whether the destination has room for the action on `source` (the frame's disk-space
// check, without its report); the room found is claimed for that action unless `how` only
// looks. Also tells how many bytes the action adds there (`growth`, when given).
bool frame_has_room(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
                    SpaceClaim how = SpaceClaim::claim, int64_t* growth = nullptr);

// Shows a file whose action has already succeeded elsewhere (a pool's worker) exactly as
// `file_frame` shows a file it ran without a question: the listing line and ", ok" when the
// flags ask for them; and counts the destination's growth as the frame does.
void file_frame_done(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
                     std::string_view source_path, std::optional<std::string_view> second_text,
                     const OptionSet& options);

// Shows a file whose action failed elsewhere with `result` (the last error set to its cause)
// exactly as `file_frame` shows a file whose action failed without a question: the listing
// line when the flags ask for it, then the report.
void file_frame_failed(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
                       std::string_view source_path,
                       std::optional<std::string_view> second_text, const OptionSet& options,
                       int result);

// Asks how to go on after a failed file: Continue, Abort or Retry (a `PromptAnswer`); Shell
// runs the command shell and asks again. Without BREAK it continues, without CONFIRM it
// aborts, both without asking.
int error_prompt(std::FILE* stream, uint32_t flags);

}  // namespace fcore
