// The one place where what a run's engines return becomes output. The engines (the walk, the
// scan, the actions) return records of what happened; the frame hands each to the run's
// printer, which writes it. The text printer writes the console's lines; another form of
// output is another printer beside it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/fileops/relocate.h"
#include "core/select/walker.h"

namespace fcore {

// An action on a file that failed with `result`. Where the destination failed and the name
// built is a directory that exists, `into` is that name (as the report's stream shows it)
// and `verb` the action's verb: the user most likely meant to write into it.
struct FileFailure {
  std::FILE* listing = nullptr;
  int result = 0;
  std::optional<std::string> into;
  std::string_view verb;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Something a walk leaves undone: a directory not entered or not read to the end, or a
  // path past the limit.
  virtual void walk_undone(const WalkUndone& undone) = 0;
  // A file whose action ended well: where the action changes files, a change made (a file
  // copied, moved, deleted). `line` is what its listing line still shows of it (", ok" and the
  // line's end, or the whole line); empty where the listing shows nothing of it.
  virtual void file_done(std::FILE* listing, std::string_view line) = 0;
  // A file whose action failed: the report that follows its line.
  virtual void file_failed(const FileFailure& failure) = 0;
  // A file not acted on because an earlier file of the run wrote its destination.
  virtual void written_by_run() = 0;
  // Hit lines of a scan (whole lines, or the growing line of its first word), to `out`.
  virtual void hits(std::FILE* out, std::string_view text) = 0;
  // A source of a move that stays although its copy is safe: a failed file.
  virtual void source_kept(const KeptSource& kept) = 0;
};

// The printer of the run: the text printer.
Printer& run_printer();

// Hands the sources of moves that stay to the run's printer as each group of moves is
// finished.
void print_move_reports();

// Hands what `walker` leaves undone to the run's printer as the walk meets it.
void print_walk_reports(SourceWalker& walker);

}  // namespace fcore
