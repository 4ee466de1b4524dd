// The records of the JSON Lines output, one object per line: what a run reports about each
// file, each group of hits of a searched word, each difference found by a comparison, each
// command run, and the summary that ends the output. The input records are plain: the
// printer fills them from what the run decided, and the renderers append one line each.
// Every text a record holds is borrowed for the call only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace fcore {

// What a run did with one file.
enum class FileAction : uint8_t {
  listed,  // flist, and the tools that only look at a file
  copied,
  moved,
  deleted,
  compared,
  searched,
  executed,
  skipped,  // passed over by a test or a No at a question
  failed    // the action failed and stayed failed: the error says why
};

// The word of `action` as the records write it ("copied").
std::string_view file_action_word(FileAction action);

// A failure: the code of the action's report, the phrase the report shows, and the system's
// text of the cause (empty when there is none).
struct ErrorReport {
  int code = 0;
  std::string_view message;
  std::string_view cause;
};

// A modification time: seconds since 1970-01-01 00:00:00 UTC and the nanoseconds within
// that second.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

// One file the run reports, as its listing line and the outcome say.
struct FileRecord {
  std::string_view tool;
  std::string_view path;
  bool has_destination = false;  // a pair tool's destination or dependency
  std::string_view destination;
  bool directory = false;
  uint64_t size = 0;
  bool time_known = true;  // false: the status was not read, and no time is written
  FileTime modified;
  FileAction action = FileAction::listed;
  // A preview: the action is what the real run would do ("would be copied").
  bool dry_run = false;
  // The note of a preview on the destination: "already built by" another source (which
  // `note_source` names), or "replaces an existing file". Empty: none.
  std::string_view note;
  std::string_view note_source;
  // Only when `action` is `failed`.
  ErrorReport error;
};

// The hits of one searched word in one file. No line numbers means the word was not found:
// the record says "hits": 0.
struct HitRecord {
  std::string_view tool;
  std::string_view path;
  std::string_view word;
  std::span<const uint64_t> lines;  // line numbers of the hits, counted from 1
};

// The outcome of comparing one pair of files.
enum class Difference : uint8_t { none, content, length };

struct DifferenceRecord {
  std::string_view tool;
  std::string_view path;
  std::string_view other;
  Difference difference = Difference::none;
  uint64_t offset = 0;  // where the first difference lies; only when there is one
};

// One command run for a file: its argument vector as it was started, and its exit status
// (127 with `error` when it could not be started).
struct CommandRecord {
  std::string_view tool;
  std::string_view path;
  std::span<const std::string> arguments;
  int status = 0;
  bool started = true;
  ErrorReport error;  // only when it was not started
};

// The closing numbers of a run.
struct SummaryRecord {
  std::string_view tool;
  uint64_t files = 0;
  uint64_t directories = 0;
  uint64_t bytes = 0;
  uint64_t failed = 0;
  bool has_freed = false;  // the tool frees space (fdel)
  uint64_t freed_bytes = 0;
  bool dry_run = false;
  int status = 0;
};

// Each appends one line (one JSON object and a newline) to `out`.
void append_file_record(std::string& out, const FileRecord& record);
void append_hit_record(std::string& out, const HitRecord& record);
void append_difference_record(std::string& out, const DifferenceRecord& record);
void append_command_record(std::string& out, const CommandRecord& record);
void append_summary_record(std::string& out, const SummaryRecord& record);

}  // namespace fcore
