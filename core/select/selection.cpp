/*
 * Turns an entry's attributes and size into a word of letter bits and matches that word against a
 * mask built from typed letters. A walk step computes the word for each entry a search finds, then
 * asks `attributes_selected` whether to stop there. The date and pair tests work on times instead,
 * and answer with reason codes that tell the caller which test decided. Nothing here keeps state
 * between calls: results depend on the arguments and the constant tables alone.
 */
#include "core/select/selection.h"

#include <cstddef>

namespace fcore {

namespace {

// The letters' bits in the order of `attribute_letter_text`.
constexpr uint32_t letter_bits[] = {letter_A, letter_C, letter_D, letter_E, letter_H, letter_I,
                                    letter_M, letter_N, letter_O, letter_P, letter_R, letter_S,
                                    letter_T, letter_V, letter_W, letter_X, letter_Y};
// Both letter conversions index `attribute_letter_text` up to this count, so the two tables must
// keep the same order and length.
constexpr size_t letter_count = sizeof(letter_bits) / sizeof(letter_bits[0]);

// Entry bits that make an entry not normal: directory, volume label and the two special bits
// (0x80 is examined like `attr_special` though this system never reports it).
constexpr uint32_t not_normal_bits = attr_directory | attr_volume | attr_special | 0x80;

constexpr int64_t seconds_per_day = 86400;

// Reasons of `date_tests`.
enum DateFailure : int {
  date_day_before = -1,  // DAY: written on an earlier day (inverse: on that very day)
  date_day_after = -2,
  date_too_old = -3,     // YOUNGER failed
  date_too_young = -4,   // OLD failed
  date_outside = -6      // YOUNGER and OLD together failed
};

// Results of `pair_tests`.
enum PairResult : int {
  pair_rejected = 0,   // AGE: equal times (inverse: the source is later)
  pair_selected = 1,
  pair_older = 2,
  pair_later = 3,
  pair_exist_failed = 4
};

// True when at least one bit of `bit` is set in `word`, not necessarily all of them; the callers
// that pass several flags at once rely on this.
bool has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }

}  // namespace

uint32_t attribute_word(const FileEntry* entry) {
  const uint32_t bits = entry != nullptr ? entry->attributes : 0;
  uint32_t word = letter_R | letter_O | letter_C;
  if (!has(bits, attr_read_only)) word |= letter_W | letter_E;
  if (has(bits, attr_directory)) word |= letter_D | letter_P;
  word |= has(bits, attr_hidden) ? (letter_H | letter_M) : letter_S;
  if (has(bits, attr_system)) word |= letter_Y;
  if (has(bits, attr_archive)) word |= letter_A;
  if (has(bits, attr_volume)) word |= letter_V;
  if (!has(bits, not_normal_bits)) word |= letter_N;
  if (has(bits, attr_compressed)) word |= letter_I;
  // A hidden, empty, non-system entry counts as truncated: not readable, no archive bit.
  const bool empty = entry == nullptr || entry->size == 0;
  // Needs the letters set above, so it comes last. N survives: a hidden empty file still matches
  // the default mask through N although R and A are gone.
  if (empty && has(word, letter_H) && !has(word, letter_Y)) {
    word = (word & ~(letter_R | letter_A)) | letter_T;
  }
  return word;
}

uint32_t read_attribute_letters(std::string_view text) {
  uint32_t mask = 0;
  for (char ch : text) {
    for (size_t i = 0; i < letter_count; ++i) {
      if (attribute_letter_text[i] == ch) mask |= letter_bits[i];
    }
  }
  return mask;
}

std::string attribute_letters(uint32_t word) {
  std::string text(letter_count, ' ');
  for (size_t i = 0; i < letter_count; ++i) {
    if (has(word, letter_bits[i])) text[i] = attribute_letter_text[i];
  }
  return text;
}

bool attributes_selected(uint32_t mask, uint32_t word) {
  if (has(mask, letter_I)) return (mask & word) == 0;
  return (mask & word) != 0;
}

// Runs the real selection on four made-up files, writable or read-only and empty or not, and looks
// for a change between neighbours. Mask R with `hidden`: the empty file loses R and fails, the
// one-byte file passes, so the status is needed.
bool plain_selection_reads_status(uint32_t mask, bool hidden) {
  FileEntry entry;
  int first = -1;
  for (const uint32_t read_only : {0u, static_cast<uint32_t>(attr_read_only)}) {
    for (const uint64_t size : {0u, 1u}) {
      entry.attributes = attr_archive | read_only | (hidden ? attr_hidden : 0u);
      entry.size = size;
      const int selected = attributes_selected(mask, attribute_word(&entry)) ? 1 : 0;
      if (first >= 0 && selected != first) return true;
      first = selected;
    }
  }
  return false;
}

int date_tests(const OptionSet& options, const FileEntry& entry) {
  const uint32_t on = options.flags;
  const uint32_t inverse = options.inverse_bits;
  if (!has(on, OLD | DAY | YOUNGER)) return 0;
  const int64_t t = entry.write_time;

  if (has(on, DAY)) {
    // Days are compared as whole multiples of 86400: 86399 lies in day 0, 86400 in day 1.
    const int64_t file_day = t / seconds_per_day;
    const int64_t wanted_day = options.day_time / seconds_per_day;
    if (has(inverse, DAY)) {
      if (file_day == wanted_day) return date_day_before;
    } else if (file_day < wanted_day) {
      return date_day_before;
    } else if (file_day > wanted_day) {
      return date_day_after;
    }
  }

  int result = 0;
  if (has(on, YOUNGER)) {
    // A time equal to the limit passes YOUNGER and fails its inverse; OLD below treats its own
    // limit the same way.
    const bool failed = has(inverse, YOUNGER) ? t >= options.younger_time
                                              : t < options.younger_time;
    if (failed) result = date_too_old;
  }
  if (has(on, OLD)) {
    const bool failed = has(inverse, OLD) ? t <= options.old_time : t > options.old_time;
    if (failed) result = date_too_young;
  }
  // DAY has already been applied above, so passing everything here waives only these two limits.
  if (has(on, YOUNGER) && has(on, OLD)) {
    // An OLD limit before the YOUNGER limit describes no period: everything passes.
    if (options.old_time < options.younger_time) return 0;
    return result != 0 ? date_outside : 0;
  }
  return result;
}

int pair_tests(const OptionSet& options, const FileEntry& source, const FileEntry* second) {
  const uint32_t on = options.flags;
  const uint32_t inverse = options.inverse_bits;
  if (has(on, EXIST)) {
    const bool exists = second != nullptr;
    const bool wanted = has(inverse, EXIST) ? !exists : exists;
    if (!wanted) return pair_exist_failed;
  }
  // A missing counterpart passes AGE, as there is no time to compare.
  if (second == nullptr || !has(on, AGE)) return pair_selected;

  int64_t diff = 0;
  // The difference is added to the source's time: with source 100, second 103 and a difference of
  // 5, 105 is later and selected; the inverse gives 95, which is older and rejected.
  if (has(on, TIMEDIFF)) diff = has(inverse, TIMEDIFF) ? -options.time_diff : options.time_diff;
  const int64_t shifted = source.write_time + diff;
  const int64_t other = second->write_time;
  // `pair_later` serves here as the selected result, also for equal times.
  if (has(inverse, AGE)) return shifted > other ? pair_rejected : pair_later;
  if (shifted < other) return pair_older;
  if (shifted > other) return pair_later;
  return pair_rejected;
}

}  // namespace fcore
