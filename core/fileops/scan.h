// The string scan of ffind: finds every occurrence of literal byte strings in one file,
// binary files included, and writes for each string that occurs one hit line with the file's
// path, the string and the line number of every occurrence (overlapping ones included;
// lines are counted by the newline byte alone).
//
// The file is read block by block into one bounded buffer, whatever its size; an
// occurrence that spans two blocks is found like any other, so the block size never shows
// in the output. One read of the file serves all strings: the first string's hit line is
// written as it grows, the others' are held until their turn, and a string whose held text
// grows too long is searched again in a read of its own. The output is the same as if each
// string had read the file anew, one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/tree_paths.h"

namespace fcore {

// Result codes of one string in one file.
enum ScanCode : int {
  scan_found = 0,          // the string occurs
  scan_not_found = 7,      // it does not occur, the file is empty, or the string is empty
  scan_open_failed = -3,   // the file cannot be opened (or is no regular file)
  scan_placeholder = -2,   // the word has no text to search for
  scan_no_buffer = -1,     // no buffer could be had
  scan_read_short = 2      // a block of the file could not be read in full
};

// One word of the list: a string to find, or a placeholder without text.
struct ScanWord {
  std::string text;
  bool placeholder = false;
};

// How one word ended in one file. `cause` is the reason of a failure to open, to get a
// buffer or to read (the platform's text of its last error); empty otherwise.
struct WordOutcome {
  int code = scan_not_found;
  std::string cause;
};

// Sizes of the scan (tests make them small to reach block boundaries and held-text limits
// with small files), and what to do after each block.
struct ScanSettings {
  size_t block_size = 262144;      // bytes read per step
  size_t held_text_max = 1 << 20;  // hit text held for a later word before it is read alone
  // Hit text a scan that keeps its lines for a later showing holds at most: past it the scan
  // stops (`ScanOpen::kept_over`), so that the lines of many files waiting to be shown take
  // bounded memory, however many hits a file has.
  size_t kept_text_max = 65536;
  // Called after each block is read, with the bytes of the file read so far; may be empty.
  std::function<void(uint64_t bytes_done)> progress;
};

// What the file's first read met when it opened the file.
struct ScanOpen {
  bool opened = false;
  uint64_t size = 0;  // the size the open file's status gave
  int error = 0;      // the last error's code where it could not be opened (or was no
                      // regular file)
  bool gone = false;  // it could not be opened because nothing plain stands under its name
                      // any more: the name, or a directory above it, is gone or was
                      // replaced, or a directory stands there now
  bool kept_over = false;  // a scan keeping its lines stopped at `kept_text_max`: what it
                           // kept and reported is incomplete, and the file is to be scanned
                           // again with its lines written as they come
};

// Called once per word, in the order of the list, after that word's hit line is complete.
using WordDone = std::function<void(size_t index, const WordOutcome& outcome)>;

// Takes hit text as the scan completes it: whole hit lines, or the growing line of the first
// word, to be written by whoever runs the scan.
using HitLines = std::function<void(std::string_view text)>;

// Scans the file at `path` for every word of `words`, handing the hit lines to `lines` word
// by word (each headed by `shown_path`, the path as the output shows it), and reports each
// word's outcome through `done`. Returns what the first read met at the open.
ScanOpen scan_file_words(std::string_view path, std::string_view shown_path,
                         const std::vector<ScanWord>& words, const HitLines& lines,
                         const WordDone& done, const ScanSettings& settings = {});

// The same, writing the hit lines to `out` as they come.
ScanOpen scan_file_words(std::string_view path, std::string_view shown_path,
                     const std::vector<ScanWord>& words, std::FILE* out, const WordDone& done,
                     const ScanSettings& settings = {});

// The same, keeping the hit lines in `hits` instead of writing them: a scan that may run on
// any thread, whose lines are shown later. `done` is called as each word's line is complete
// in `hits`. Nothing is shown, the progress of the file included. Stops with `kept_over` set
// where the lines would pass `settings.kept_text_max`.
ScanOpen scan_file_words(std::string_view path, std::string_view shown_path,
                     const std::vector<ScanWord>& words, std::string& hits, const WordDone& done,
                     const ScanSettings& settings = {});

// The same for the file at `place` (shown as `shown_path`): a scan of an entry whose place
// the walk already holds.
ScanOpen scan_file_words(const TreePlace& place, std::string_view shown_path,
                         const std::vector<ScanWord>& words, std::string& hits,
                         const WordDone& done, const ScanSettings& settings = {});

// Scans the file at `path` for one word and returns its code.
int scan_file(const ScanWord& word, std::string_view path, std::FILE* out,
              const ScanSettings& settings = {});

}  // namespace fcore
