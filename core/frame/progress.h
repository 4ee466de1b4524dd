// Progress of one long file on its listing line. When the listing goes to a terminal and one
// file's copy, move across file systems, comparison or scan has run for about a second, the
// line shows how far it is ("  45% 123,4 MB/s"), redrawn a few times a second behind the
// cursor and erased before the line goes on: the cursor never moves, so the finished line is
// the same as without the indicator. Into a pipe or a file nothing of it is written.
//
// The frame opens a file's progress (`ProgressScope`) once the file's line is shown; the
// engines report the bytes they have done (`progress_advance`) without knowing where, or
// whether, anything is shown.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace fcore {

// The indicator's text for `done` of `total` bytes after `elapsed_ms`: the share done in
// whole percent and the speed in MB/s (10^6 bytes) with one decimal, in the suite's number
// form ("  45% 1.234,5 MB/s").
std::string progress_text(uint64_t done, uint64_t total, uint64_t elapsed_ms);

// When the indicator appears and how often it is redrawn.
constexpr uint64_t progress_delay_ms = 1000;
constexpr uint64_t progress_interval_ms = 250;

// The indicator of one file, on a clock given in milliseconds: draws through `write` once
// `progress_delay_ms` have passed since `start_ms`, then at most every `progress_interval_ms`.
class ProgressLine {
 public:
  using Writer = std::function<void(std::string_view bytes)>;
  ProgressLine(Writer write, uint64_t start_ms) : write_(std::move(write)), start_ms_(start_ms) {}

  // `done` of `total` bytes are done at `now_ms`.
  void advance(uint64_t now_ms, uint64_t done, uint64_t total);
  // Erases the indicator when it is shown.
  void finish();
  bool shown() const { return shown_; }

 private:
  Writer write_;
  uint64_t start_ms_;
  uint64_t drawn_ms_ = 0;
  bool shown_ = false;
};

// Whether a progress can be shown on `listing`: it is a terminal (for standard output and
// error asked of the system once per run).
bool progress_can_show(std::FILE* listing);

// Opens the progress of one file whose line was just written to `listing`; it stays closed
// when `listing` is no terminal. Closing it (at the latest when the scope ends) erases what was
// shown. One file's progress is open at a time.
class ProgressScope {
 public:
  explicit ProgressScope(std::FILE* listing);
  ~ProgressScope() { close(); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

  void close();

 private:
  bool open_ = false;
};

// The engines' report: `done` of `total` bytes of the current file are done. Does nothing
// while no progress is open.
void progress_advance(uint64_t done, uint64_t total);

// Erases the indicator, if it is shown, before an engine writes on the file's line itself;
// the next report draws it again.
void progress_pause();

}  // namespace fcore
