/*
 * Renders each kind of record as one JSON object on a line of its own, appended to the caller's
 * string. A renderer opens a JsonLine on `out`, writes `type` and `tool` first so that a reader
 * can tell the records apart, chains the other fields in a fixed order, and ends with `finish`,
 * which alone closes the object. Fields that do not apply are left out rather than written empty,
 * and failures share one nested `error` object.
 */
#include "core/services/json_records.h"

#include "core/services/json_text.h"

namespace fcore {

namespace {

// Indexed by the value of a FileAction, so the words must stand in the order of its enumerators:
// `copied` is 1 and finds "copied".
constexpr std::string_view action_words[] = {
    "listed", "copied", "moved", "deleted", "compared", "searched", "executed", "skipped", "failed",
};

// The fields written between `begin_object` and `end_object` land inside "error"; whatever the
// caller adds afterwards lands beside it.
void add_error(JsonLine& line, const ErrorReport& error) {
  line.begin_object("error").integer("code", error.code).text("message", error.message);
  if (!error.cause.empty()) line.text("cause", error.cause);
  line.end_object();
}

std::string_view difference_word(Difference difference) {
  switch (difference) {
    case Difference::content:
      return "content";
    case Difference::length:
      return "length";
    case Difference::none:
      break;
  }
  return "none";
}

}  // namespace

std::string_view file_action_word(FileAction action) {
  const auto index = static_cast<size_t>(action);
  // A value past the table reads as "listed" instead of reaching out of bounds.
  return index < std::size(action_words) ? action_words[index] : "listed";
}

void append_file_record(std::string& out, const FileRecord& record) {
  JsonLine line(out);
  line.text("type", "file").text("tool", record.tool).name("path", record.path);
  if (record.has_destination) line.name("destination", record.destination);
  line.boolean("directory", record.directory).count("size", record.size);
  if (record.time_known) line.time("mtime", record.modified.seconds, record.modified.nanoseconds);
  if (record.dry_run) {
    // A preview says what the real run would do.
    std::string action = record.action == FileAction::failed ? "would fail" : "would be ";
    // `copied` ends up as "would be copied", while the phrase for `failed` is already whole.
    if (record.action != FileAction::failed) action += file_action_word(record.action);
    line.text("action", action).boolean("dry_run", true);
  } else {
    line.text("action", file_action_word(record.action));
  }
  if (!record.note.empty()) {
    line.text("note", record.note);
    // The source only explains a note, so it is never written without one.
    if (!record.note_source.empty()) line.name("note_source", record.note_source);
  }
  if (record.action == FileAction::failed) add_error(line, record.error);
  line.finish();
}

void append_hit_record(std::string& out, const HitRecord& record) {
  JsonLine line(out);
  line.text("type", "hits")
      .text("tool", record.tool)
      .name("path", record.path)
      .name("word", record.word)
      .counts("lines", record.lines)
      .count("hits", record.lines.size());
  line.finish();
}

void append_difference_record(std::string& out, const DifferenceRecord& record) {
  JsonLine line(out);
  line.text("type", "difference")
      .text("tool", record.tool)
      .name("path", record.path)
      .name("other", record.other)
      .boolean("differ", record.difference != Difference::none);
  // Equal files get neither field, because an offset of 0 would read as a difference at the first
  // byte.
  if (record.difference != Difference::none) {
    line.text("kind", difference_word(record.difference)).count("offset", record.offset);
  }
  line.finish();
}

void append_command_record(std::string& out, const CommandRecord& record) {
  JsonLine line(out);
  line.text("type", "command")
      .text("tool", record.tool)
      .name("path", record.path)
      .names("arguments", record.arguments)
      .boolean("started", record.started)
      .integer("status", record.status);
  if (!record.started) add_error(line, record.error);
  line.finish();
}

void append_summary_record(std::string& out, const SummaryRecord& record) {
  JsonLine line(out);
  line.text("type", "summary")
      .text("tool", record.tool)
      .count("files", record.files)
      .count("directories", record.directories)
      .count("bytes", record.bytes)
      .count("failed", record.failed);
  // The flag decides, not the number: a tool that frees space reports 0 as well.
  if (record.has_freed) line.count("freed_bytes", record.freed_bytes);
  line.boolean("dry_run", record.dry_run).integer("status", record.status);
  line.finish();
}

}  // namespace fcore
