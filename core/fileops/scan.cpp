#include "core/fileops/scan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fileops/copy.h"
#include "core/fileops/literal_search.h"
#include "core/platform/files.h"

namespace fcore {
namespace {

// The first word's hit text goes out in pieces of about this size while the file is read.
constexpr size_t written_piece = 65536;

// Appends the entry ", N" of one occurrence on line N.
void append_entry(std::string& text, uint64_t line) {
  char digits[24];
  char* const end = digits + sizeof digits;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + line % 10);
    line /= 10;
  } while (line != 0);
  text += ", ";
  text.append(at, end);
}

// Where the hit lines go: to whoever runs the scan as they come, or into a text that keeps
// them for later, up to a limit.
struct HitOut {
  const HitLines* lines = nullptr;
  std::string* kept = nullptr;
  bool* kept_over = nullptr;  // with `kept`: set when the kept text would pass `kept_text_max`
};

void write_text(const HitOut& out, std::string& text) {
  if (text.empty()) return;
  if (out.kept != nullptr) {
    out.kept->append(text);
  } else {
    (*out.lines)(text);
  }
  text.clear();
}

// A placeholder has no text, and an empty string is found nowhere: neither is searched.
bool searched(const ScanWord& word) { return !word.placeholder && !word.text.empty(); }

// The outcome of a word that is not searched, in a file that opened.
WordOutcome unsearched_outcome(const ScanWord& word) {
  return WordOutcome{word.placeholder ? scan_placeholder : scan_not_found, ""};
}


// The buffer of the last read on this thread, kept for the next file: most files of a tree
// are small, and taking and giving back a buffer for each costs more than the search in it.
// One of a default block and a long word's carry is kept (only the part a read fills is
// ever touched), for as long as its thread lives.
constexpr size_t kept_buffer_max = 262144 + 4096;
thread_local TransferBuffer kept_buffer;

// A buffer of at least `wanted` bytes, or one of the smaller sizes `alloc_transfer_buffer`
// falls back on when memory is short.
TransferBuffer take_buffer(size_t wanted) {
  if (kept_buffer.size() >= wanted) return std::move(kept_buffer);
  kept_buffer = TransferBuffer();
  return alloc_transfer_buffer(std::max(wanted, kept_buffer_max));
}

void keep_buffer(TransferBuffer& buffer) {
  if (buffer.size() <= kept_buffer_max) kept_buffer = std::move(buffer);
}

// One string during one read of the file.
struct WordScan {
  size_t index = 0;  // in the word list
  LiteralFinder finder;
  uint64_t next_start = 0;  // the first start in the file not tested yet
  bool hit = false;
  bool held_over = false;  // its held text grew too long: it gets a read of its own later
  bool over = false;       // the last window stopped at the text's limit
  std::string text;        // hit text not written yet
};

// The scans of the last read on this thread, kept for the next file: each word's finder is
// prepared once for as long as the words stay the same, and the list is not taken anew.
thread_local std::vector<WordScan> kept_scans;

// The scans of one read: those of the words from `lead` on that are searched, in order,
// given back to the thread's keeping when the read ends.
struct ReadScans {
  std::vector<WordScan> list;

  ReadScans(const std::vector<ScanWord>& words, size_t lead) : list(std::move(kept_scans)) {
    size_t count = 0;
    for (size_t i = lead; i < words.size(); ++i) {
      if (!searched(words[i])) continue;
      if (count < list.size() && list[count].finder.needle() == words[i].text) {
        WordScan& scan = list[count];
        scan.index = i;
        scan.next_start = 0;
        scan.hit = false;
        scan.held_over = false;
        scan.over = false;
        // A text grown long for an earlier file is not kept for the next.
        if (scan.text.capacity() > written_piece) {
          std::string().swap(scan.text);
        } else {
          scan.text.clear();
        }
      } else {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(count), list.end());
        list.push_back(WordScan{i, LiteralFinder(words[i].text), 0, false, false, false, {}});
      }
      ++count;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(count), list.end());
  }
  ~ReadScans() { kept_scans = std::move(list); }
  ReadScans(const ReadScans&) = delete;
  ReadScans& operator=(const ReadScans&) = delete;
};

// Reads exactly `length` bytes from `offset` on into `buffer`. False when the file ended
// early (it shrank since it was opened) or a read failed, with the reason in `cause`. Read
// at an offset of its own, with no file position to keep: the system then takes no lock of
// the open file's position, which it does for every plain read once a process has threads.
bool read_block(const FileHandle& file, uint64_t offset, unsigned char* buffer, size_t length,
                std::string* cause) {
  size_t done = 0;
  while (done < length) {
    const int64_t moved = read_at(file, reinterpret_cast<std::byte*>(buffer + done),
                                  length - done, offset + done);
    if (moved <= 0) {
      if (moved == 0) note_source_changed();
      *cause = last_error_text();
      return false;
    }
    done += static_cast<size_t>(moved);
  }
  return true;
}

// Searches the `size` bytes at `window`, which start at `window_start` in the file and hold
// `lines_before` newlines before them, for `scan`'s string, and appends an entry for every
// start from its `next_start` on (after the head with `path` for the first). Returns the
// position in the window after the last hit (0 without a hit) and the newlines before it in
// `lines_after_hit`. Stops, with `scan.over` set, as soon as the text holds more than
// `text_max` bytes: the rest of the window is then not searched.
size_t search_window(WordScan& scan, std::string_view path, std::string_view word,
                     const unsigned char* window, size_t size, uint64_t window_start,
                     uint64_t lines_before, uint64_t* lines_after_hit, size_t text_max) {
  size_t counted = 0;
  uint64_t lines = lines_before;
  for (size_t from = static_cast<size_t>(scan.next_start - window_start);;) {
    const size_t at = scan.finder.find(window, size, from);
    if (at == LiteralFinder::none) break;
    // A newline at the hit's first byte counts for the hit's own line.
    lines += count_newlines(window + counted, at + 1 - counted);
    counted = at + 1;
    if (!scan.hit) {
      scan.hit = true;
      scan.text.append(path);
      scan.text += '(';
      scan.text.append(word);
      scan.text += ')';
    }
    append_entry(scan.text, lines + 1);
    from = at + 1;
    if (scan.text.size() > text_max) {
      scan.over = true;
      *lines_after_hit = lines;
      return counted;
    }
  }
  const size_t length = scan.finder.length();
  if (size + 1 >= length) scan.next_start = window_start + (size + 1 - length);
  *lines_after_hit = lines;
  return counted;
}

// How much hit text the first word of a read may hold before it is written: no limit for a
// stream (it is written as it grows), what the kept lines leave of their limit otherwise.
size_t front_text_max(const HitOut& out, const ScanSettings& settings) {
  if (out.kept == nullptr) return static_cast<size_t>(-1);
  return settings.kept_text_max > out.kept->size() ? settings.kept_text_max - out.kept->size()
                                                   : 0;
}

// One read of the file for the words from `first` on. Reports every word it finishes, in
// order, and returns the index of the first word left for a read of its own (the size of
// the list when none is).
size_t scan_pass(const TreePlace& place, std::string_view shown_path,
                 const std::vector<ScanWord>& words, size_t first, const HitOut& out,
                 const WordDone& done, const ScanSettings& settings, ScanOpen* opening) {
  SystemStatus status;
  FileHandle file = open_source(place, &status);
  if (opening != nullptr) {
    opening->opened = file.is_open();
    opening->size = file.is_open() ? status.size : 0;
    opening->error = file.is_open() ? 0 : last_error().code;
    const int error = opening->error;
    opening->gone = error == ENOENT || error == ENOTDIR || error == ELOOP || error == EISDIR;
  }
  if (!file) {
    const WordOutcome failed{scan_open_failed, last_error_text()};
    for (size_t i = first; i < words.size(); ++i) done(i, failed);
    return words.size();
  }
  // The words before the first one searched are done now, so that reports keep their order.
  size_t lead = first;
  for (; lead < words.size() && !searched(words[lead]); ++lead) {
    done(lead, unsearched_outcome(words[lead]));
  }
  if (lead == words.size()) return lead;

  ReadScans read_scans(words, lead);
  std::vector<WordScan>& scans = read_scans.list;
  // Held text counts against the limit of kept lines too: it is kept once its turn comes.
  const size_t held_max = out.kept != nullptr
                              ? std::min(settings.held_text_max, settings.kept_text_max)
                              : settings.held_text_max;
  size_t longest = 0;
  for (const WordScan& scan : scans) longest = std::max(longest, scan.finder.length());

  // The outcome of every searched word when the read fails.
  WordOutcome failure;
  bool failed = false;
  const uint64_t length = status.size;
  if (length != 0) {
    // Each block is read behind the last bytes of the one before, as many as an occurrence
    // that starts in the old block can reach into the new one.
    const size_t carry_room = longest - 1;
    const size_t block = static_cast<size_t>(
        std::min<uint64_t>(length, std::max<size_t>(settings.block_size, 1)));
    TransferBuffer buffer = take_buffer(carry_room + block);
    // A buffer larger than the block reads no more per step than the block.
    const size_t room_size = std::min(buffer.size(), carry_room + block);
    if (room_size <= carry_room) {
      failure = WordOutcome{scan_no_buffer, std::strerror(ENOMEM)};
      failed = true;
    } else {
      const size_t step = room_size - carry_room;
      unsigned char* const room = reinterpret_cast<unsigned char*>(buffer.data()) + carry_room;
      size_t kept = 0;        // bytes of the previous block kept before `room`
      uint64_t offset = 0;    // bytes of the file read so far
      uint64_t newlines = 0;  // newline bytes among them
      while (offset < length) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(step, length - offset));
        if (!read_block(file, offset, room, wanted, &failure.cause)) {
          failure.code = scan_read_short;
          failed = true;
          break;
        }
        // The one place where the bytes done are counted.
        if (settings.progress) settings.progress(offset + wanted);

        const unsigned char* const window = room - kept;
        const size_t window_size = kept + wanted;
        const uint64_t window_start = offset - kept;
        const uint64_t lines_before = newlines - count_newlines(window, kept);
        // The furthest point of the window up to which the newlines are counted.
        size_t counted = kept;
        uint64_t counted_lines = newlines;
        for (WordScan& scan : scans) {
          if (scan.held_over) continue;
          const bool front = &scan == &scans.front();
          uint64_t lines = 0;
          const size_t after_hit =
              search_window(scan, shown_path, words[scan.index].text, window, window_size,
                            window_start, lines_before, &lines,
                            front ? front_text_max(out, settings) : held_max);
          if (front && scan.over && out.kept != nullptr) {
            // Kept lines past their limit: the read ends here, and the caller scans the
            // file again where its lines are written as they come.
            *out.kept_over = true;
            keep_buffer(buffer);
            return words.size();
          }
          if (after_hit > counted) {
            counted = after_hit;
            counted_lines = lines;
          }
          if (front) {
            if (scan.text.size() >= written_piece) write_text(out, scan.text);
          } else if (scan.text.size() > held_max) {
            scan.held_over = true;
            std::string().swap(scan.text);
          }
        }
        offset += wanted;
        // After the last block no line number is wanted any more: the newlines past the
        // last hit are not counted (most files of a tree are one block).
        if (offset == length) break;
        newlines = counted_lines + count_newlines(window + counted, window_size - counted);
        kept = std::min(carry_room, window_size);
        std::memmove(room - kept, window + window_size - kept, kept);
      }
    }
    keep_buffer(buffer);
  }

  size_t next_scan = 0;
  for (size_t i = lead; i < words.size(); ++i) {
    if (!searched(words[i])) {
      done(i, unsearched_outcome(words[i]));
      continue;
    }
    WordScan& scan = scans[next_scan++];
    if (scan.held_over) return i;
    if (scan.hit) scan.text += '\n';
    // Held lines written at the end of the read count against the kept limit too.
    if (out.kept != nullptr && out.kept->size() + scan.text.size() > settings.kept_text_max) {
      *out.kept_over = true;
      return words.size();
    }
    write_text(out, scan.text);
    done(i, failed ? failure : WordOutcome{scan.hit ? scan_found : scan_not_found, ""});
  }
  return words.size();
}

}  // namespace

ScanOpen scan_file_words(std::string_view path, std::string_view shown_path,
                         const std::vector<ScanWord>& words, const HitLines& lines,
                         const WordDone& done, const ScanSettings& settings) {
  const TreePlace place = tree_place(path);
  ScanOpen opening;
  // Every read finishes at least its first word.
  for (size_t next = 0; next < words.size();) {
    next = scan_pass(place, shown_path, words, next, HitOut{&lines, nullptr}, done, settings,
                     next == 0 ? &opening : nullptr);
  }
  return opening;
}

ScanOpen scan_file_words(std::string_view path, std::string_view shown_path,
                         const std::vector<ScanWord>& words, std::FILE* out,
                         const WordDone& done, const ScanSettings& settings) {
  const HitLines lines = [out](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
  };
  return scan_file_words(path, shown_path, words, lines, done, settings);
}

ScanOpen scan_file_words(const TreePlace& place, std::string_view shown_path,
                         const std::vector<ScanWord>& words, std::string& hits,
                         const WordDone& done, const ScanSettings& settings) {
  ScanOpen opening;
  for (size_t next = 0; next < words.size() && !opening.kept_over;) {
    next = scan_pass(place, shown_path, words, next, HitOut{nullptr, &hits, &opening.kept_over},
                     done, settings, next == 0 ? &opening : nullptr);
  }
  return opening;
}

ScanOpen scan_file_words(std::string_view path, std::string_view shown_path,
                         const std::vector<ScanWord>& words, std::string& hits,
                         const WordDone& done, const ScanSettings& settings) {
  return scan_file_words(tree_place(path), shown_path, words, hits, done, settings);
}

int scan_file(const ScanWord& word, std::string_view path, std::FILE* out,
              const ScanSettings& settings) {
  int code = scan_not_found;
  scan_file_words(
      path, path, {word}, out, [&code](size_t, const WordOutcome& outcome) { code = outcome.code; },
      settings);
  return code;
}

}  // namespace fcore
