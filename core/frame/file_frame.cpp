#include "core/frame/file_frame.h"

#include <cstdlib>
#include <vector>

#include "core/fileops/relocate.h"
#include "core/frame/number_text.h"
#include "core/frame/printer.h"
#include "core/frame/progress.h"
#include "core/frame/stats.h"
#include "core/options/charcase.h"
#include "core/options/keys.h"
#include "core/platform/console.h"
#include "core/platform/drives.h"
#include "core/platform/files.h"
#include "core/platform/interrupt.h"
#include "core/services/commands.h"
#include "core/services/messages.h"

namespace fcore {

namespace {

std::string shown(std::string_view name, std::FILE* stream) {
  return display_name(name, stream);
}

void put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// An external program shares the console: what the tool wrote so far must be out first.
int run_external(int kind, const std::vector<std::string>& arguments) {
  flush_all_output();
  return run_tool(kind, arguments);
}

// KB needed for `bytes` more bytes, counted in whole KB.
uint64_t whole_kb(uint64_t bytes) { return (bytes - 1) / 1024 + 1; }

// The confirmation prompt: returns once the user answered Yes, or `frame_no` for No.
int confirm(const FrameSetup& setup, const std::string& fields, const FileEntry* second,
            std::string_view source_path, std::optional<std::string_view> second_text,
            int64_t delta) {
  const bool diff_offered = second != nullptr && second_text.has_value();
  const std::string choices = diff_offered ? "YNESAD" : "YNESA";
  // Every part of the question is written where the person who answers it sees it, the size
  // difference the listing would show included.
  std::FILE* const ask = question_stream(stderr);
  std::FILE* const ask_listing = question_stream(setup.listing);
  const std::string second_shown = shown(second_text.value_or(""), ask);
  for (;;) {
    put(ask, fields + shown(source_path, ask) + "\n");
    put(ask, format_texts(setup.prompt_text, {second_shown}));
    if (second != nullptr && delta != 0) put(ask_listing, " (" + format_signed_count(delta) + ")");
    std::fprintf(ask, " ? (Yes/No/Ed/Sh%s/Ab) : ", diff_offered ? "/Df" : "");
    const char key = ask_choice(choices, 'A');
    if (key == 'Y') {
      // The file's line goes to the listing on its own; the answer's line ends here.
      if (questions_elsewhere(setup.listing)) std::fputc('\n', ask);
      return frame_done;
    }
    std::fputc('\n', ask);
    switch (key) {
      case 'N':
        return frame_no;
      case 'E': {
        // Paths go to other programs as "./-n" where they could pass for options.
        std::vector<std::string> names;
        if (second != nullptr && second_text.has_value() && !second_text->empty())
          names.push_back(argument_path(*second_text));
        names.push_back(argument_path(source_path));
        run_external(command_editor, names);
        break;
      }
      case 'S':
        run_external(command_shell, {});
        break;
      case 'D':
        run_external(command_diff,
                     {"-bB", argument_path(source_path), argument_path(*second_text)});
        break;
      default:  // 'A': the whole run ends here, without statistics
        flush_all_output();
        // The sources of moves whose copies are safe still go.
        finish_moves();
        std::exit(exit_user_abort);
    }
  }
}

// How many bytes the action makes the destination grow by.
int64_t growth_of(const FrameSetup& setup, const FileEntry& source, const FileEntry* second) {
  int64_t delta = static_cast<int64_t>(source.size) -
                  static_cast<int64_t>(second != nullptr ? second->size : 0);
  // A rename on one file system only frees the replaced destination.
  if (setup.flags & same_drive) delta -= static_cast<int64_t>(source.size);
  return delta;
}

// The disk-space check before an action that makes the destination grow by `delta` bytes;
// the room it finds is claimed for that action.
bool has_room(int64_t delta, SpaceClaim how = SpaceClaim::claim) {
  if (!dest_drive.has_value() || delta <= 0) return true;
  const uint64_t needed = whole_kb(static_cast<uint64_t>(delta));
  return drive_free_kb_for(*dest_drive, static_cast<uint64_t>(delta), how) >= needed;
}

// The listing line of a file shown without a question.
std::string listing_line(const FrameSetup& setup, const std::string& fields,
                         const FileEntry* second, std::string_view source_path,
                         std::optional<std::string_view> second_text, int64_t delta) {
  std::string line = format_texts("%s%-16s" + setup.listing_tail,
                                   {fields, shown(source_path, setup.listing),
                                    shown(second_text.value_or(""), setup.listing)});
  if (second != nullptr && delta != 0) {
    const std::string signed_text = format_signed_count(delta);
    line += " (" + signed_text + " bytes)";
  }
  return line;
}

// The disk-space check with its report: false, after reporting, when there is no room.
bool room_for(const FrameSetup& setup, const FileEntry& source, int64_t delta) {
  if (has_room(delta)) return true;
  const uint64_t needed = whole_kb(static_cast<uint64_t>(delta));
  const bool too_big = drive_total_kb(*dest_drive) < whole_kb(source.size);
  std::fprintf(setup.listing, "\nERROR: %s\n",
               too_big ? "File too big for entire disk!" : "Not enough disk space!");
  const std::string drive = shown(mount_point(*dest_drive), setup.listing);
  std::fprintf(setup.listing, "       %s: has %lu KB free, but we need %lu KB\n", drive.c_str(),
               static_cast<unsigned long>(drive_free_kb(*dest_drive)),
               static_cast<unsigned long>(needed));
  if (setup.flags & JABBER) std::fputc('\a', stdout);
  return false;
}

// The verb of a tool whose destination may be a directory, taken from its question ("copy to
// %s"): the hint for a destination that names a directory without its final "/" uses it.
std::string_view directory_verb(std::string_view prompt_text) {
  static constexpr struct {
    std::string_view question;
    std::string_view verb;
  } verbs[] = {{"copy to ", "copy"}, {"move to ", "move"}, {"compare with ", "compare"}};
  for (const auto& row : verbs) {
    if (prompt_text.starts_with(row.question)) return row.verb;
  }
  return {};
}

// The report of an action that returned `result`, with the system's cause unless the result
// is a verdict. It follows its file's line, also where the listing goes to another stream.
void report_failure(const FrameSetup& setup, int result, const FileEntry* second,
                    std::optional<std::string_view> second_text) {
  FileFailure failure{setup.listing, result, std::nullopt, directory_verb(setup.prompt_text)};
  const bool at_destination =
      result == err_create_dest || result == err_rename || result == err_delete_dest;
  if (!code_is_verdict(result) && !failure.verb.empty() && at_destination && second != nullptr &&
      (second->attributes & attr_directory) && second_text.has_value() &&
      !second_text->empty() && second_text->back() != '/') {
    // The name built is a directory that exists, and the destination is what failed.
    failure.into = shown(*second_text, stderr);
  }
  run_printer().file_failed(failure);
}

}  // namespace

std::string preview_ending(std::optional<std::string_view> earlier_builder, std::FILE* stream) {
  if (!earlier_builder.has_value()) return " (dry run)";
  return format_texts(" (dry run: '%s' already builds this name)", {shown(*earlier_builder, stream)});
}

int file_frame(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
               std::string_view source_path, std::optional<std::string_view> second_text,
               const OptionSet& options, std::optional<std::string_view> earlier_builder,
               int foreseen) {
  const uint32_t flags = setup.flags;
  const int64_t delta = growth_of(setup, source, second);
  const std::string fields = listing_fields(source, flags, options);
  const bool verbose = (flags & (TALK | JABBER)) != 0;
  // A preview acts on nothing: its line is written as the real run writes it without a
  // question, and ends where the real run's action would end it.
  const bool acts = setup.action != nullptr && !setup.preview;
  // A long action shows its progress on the file's line, from the moment the line is shown
  // and the work starts; the line goes on once the indicator is erased.
  std::optional<ProgressScope> progress;

  const bool asks = (flags & CONFIRM) && !setup.preview;
  if (asks && confirm(setup, fields, second, source_path, second_text, delta) == frame_no) {
    return frame_no;
  }
  // A question asked on a terminal other than the listing leaves in the listing what a run
  // without questions writes there.
  if (asks && !questions_elsewhere(setup.listing)) {
    if (acts) progress.emplace(setup.listing);
  } else if (verbose) {
    if (acts) progress.emplace(setup.listing);
    put(setup.listing, listing_line(setup, fields, second, source_path, second_text, delta));
  } else if (setup.action == nullptr) {
    put(setup.listing, fields + shown(source_path, setup.listing));
  }

  int result = frame_done;
  if (setup.action != nullptr) {
    if (!room_for(setup, source, delta)) return frame_no_room;
    if (setup.preview) {
      // A failure the preview foresees ends the line as the real run's failure does.
      if (foreseen != 0) {
        result = foreseen;
        report_failure(setup, result, second, second_text);
      } else if (verbose) {
        put(setup.listing, preview_ending(earlier_builder, setup.listing) + "\n");
      }
    } else {
      // The CAUSE line tells what went wrong in this action only.
      clear_last_error();
      // An interrupt that comes as a copy is named takes effect once the line shows it.
      const InterruptLineHold line_hold;
      result = setup.action(std::string(source_path), std::string(second_text.value_or("")));
      progress.reset();
      if (result != 0) {
        report_failure(setup, result, second, second_text);
      } else {
        run_printer().file_done(setup.listing, verbose ? ", ok\n" : "");
      }
    }
  } else {
    std::fputc('\n', setup.listing);
  }
  if (result == frame_done && second != nullptr) net_growth += delta;
  return result;
}

int file_frame_refused(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
                       std::string_view source_path, std::optional<std::string_view> second_text,
                       const OptionSet& options, std::string_view earlier_builder) {
  const uint32_t flags = setup.flags;
  const bool shows = setup.preview ? (flags & (TALK | JABBER)) != 0
                                   : (flags & (TALK | JABBER | CONFIRM)) != 0;
  if (shows) {
    put(setup.listing, listing_line(setup, listing_fields(source, flags, options), second,
                                    source_path, second_text, growth_of(setup, source, second)));
  }
  if (setup.preview && shows) put(setup.listing, preview_ending(earlier_builder, setup.listing));
  std::fflush(setup.listing);
  note_name_taken();
  run_printer().written_by_run();
  return err_written_by_run;
}

bool frame_has_room(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
                    SpaceClaim how, int64_t* growth) {
  const int64_t delta = growth_of(setup, source, second);
  if (growth != nullptr) *growth = delta;
  return has_room(delta, how);
}

void file_frame_done(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
                     std::string_view source_path, std::optional<std::string_view> second_text,
                     const OptionSet& options) {
  const int64_t delta = growth_of(setup, source, second);
  std::string line;
  if (setup.flags & (TALK | JABBER)) {
    line = listing_line(setup, listing_fields(source, setup.flags, options), second, source_path,
                        second_text, delta) +
           ", ok\n";
  }
  run_printer().file_done(setup.listing, line);
  if (second != nullptr) net_growth += delta;
}

void file_frame_failed(const FrameSetup& setup, const FileEntry& source, const FileEntry* second,
                       std::string_view source_path,
                       std::optional<std::string_view> second_text, const OptionSet& options,
                       int result) {
  if (setup.flags & (TALK | JABBER)) {
    put(setup.listing, listing_line(setup, listing_fields(source, setup.flags, options), second,
                                    source_path, second_text,
                                    growth_of(setup, source, second)));
  }
  report_failure(setup, result, second, second_text);
}

int error_prompt(std::FILE* stream, uint32_t flags) {
  if (!(flags & BREAK)) return prompt_continue;
  if (!(flags & CONFIRM)) return prompt_abort;
  // The answers in the order of `PromptAnswer`, then Shell, which asks again.
  constexpr std::string_view answers = "CARS";
  constexpr size_t answer_shell = 3;
  std::FILE* const ask = question_stream(stream);
  for (;;) {
    std::fputs("Continue, Abort, Retry, enter Shell ? (C/A/R/S) : ", ask);
    const char key = ask_choice(answers, 'A');
    const size_t answer = choice_index(answers, answers.size(), key);
    std::fputc('\n', ask);
    if (answer != answer_shell) return static_cast<int>(answer);
    run_external(command_shell, {});
  }
}

}  // namespace fcore
