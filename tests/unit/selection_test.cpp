/*
 * Checks the rules that decide whether a file is selected, mostly through tables of cases. An
 * entry's attributes and size become a word of letter bits, which is shown as text or matched
 * against a mask read from text. Date tests then compare the write time with up to three limits,
 * and pair tests compare a source with a second entry that may be absent. The last two return
 * small numbers that name the outcome, so the tables fix exact values and not just success or
 * failure.
 */
#include "core/select/selection.h"

#include <gtest/gtest.h>

namespace fcore {
namespace {

FileEntry entry_with(uint32_t attributes, uint64_t size) {
  FileEntry entry;
  entry.attributes = attributes;
  entry.size = size;
  return entry;
}

// The display columns are "ACDEHIMNOPRSTVWXY".
TEST(AttributeWord, LettersOfEntries) {
  // Each letter has a fixed column, with a blank where it is not set. T appears for a file that is
  // hidden, empty and not a system file; it takes the place of R, and A is then missing even
  // though the archive attribute is set. One byte of content or the system attribute brings both
  // back.
  struct Case {
    const char* what;
    uint32_t attributes;
    uint64_t size;
    const char* letters;
  } cases[] = {
      {"plain archived file", attr_archive, 10, "AC E   NO RS  W  "},
      {"hidden empty file is truncated", attr_hidden | attr_archive, 0, " C EH MNO   T W  "},
      {"hidden file with one byte", attr_hidden | attr_archive, 1, "AC EH MNO R   W  "},
      {"hidden system empty file", attr_hidden | attr_system | attr_archive, 0,
       "AC EH MNO R   W Y"},
      {"read-only directory", attr_directory | attr_read_only, 0, " CD     OPRS     "},
      {"FIFO or device", attr_special, 0, " C E    O RS  W  "},
      {"volume label", attr_volume, 0, " C E    O RS VW  "},
      {"compressed file", attr_compressed | attr_archive, 5, "AC E I NO RS  W  "},
  };
  for (const Case& c : cases) {
    FileEntry entry = entry_with(c.attributes, c.size);
    EXPECT_EQ(attribute_letters(attribute_word(&entry)), c.letters) << c.what;
  }
}

TEST(AttributeWord, NoCurrentEntryCountsAsEmpty) {
  // No entry gives the same letters as an empty file without attributes.
  EXPECT_EQ(attribute_letters(attribute_word(nullptr)), " C E   NO RS  W  ");
  FileEntry hidden = entry_with(attr_hidden, 0);
  // The mask picks out just the two bits that exclude each other here: a hidden empty file must
  // have T and not R.
  EXPECT_EQ(attribute_word(&hidden) & (letter_T | letter_R), letter_T);
}

TEST(ReadAttributeLetters, OnlyUpperCaseLettersCount) {
  // Lower-case letters and punctuation are skipped without an error, and a repeated letter sets
  // the same bit again. "xD-yN!" therefore gives D and N alone.
  struct Case {
    const char* text;
    uint32_t mask;
  } cases[] = {
      {"h", 0},
      {"", 0},
      {"H", letter_H},
      {"IH", letter_I | letter_H},
      {"xD-yN!", letter_D | letter_N},
      {"HHH", letter_H},
      {"ACDEHIMNOPRSTVWXY", 0xC000FF7F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_attribute_letters(c.text), c.mask) << c.text;
  }
  // 0xC000FF7F has 17 bits set, one for each letter, so the full mask must print the whole letter
  // text and zero must print 17 blanks.
  EXPECT_EQ(attribute_letters(0xC000FF7F), attribute_letter_text);
  EXPECT_EQ(attribute_letters(0), std::string(17, ' '));
}

TEST(AttributesSelected, PlainAndInverseMasks) {
  FileEntry plain = entry_with(attr_archive, 3);
  FileEntry hidden = entry_with(attr_hidden | attr_archive, 3);
  FileEntry compressed = entry_with(attr_compressed, 3);
  FileEntry directory = entry_with(attr_directory, 0);
  FileEntry truncated = entry_with(attr_hidden, 0);
  struct Case {
    const char* what;
    uint32_t mask;
    const FileEntry& entry;
    bool selected;
  } cases[] = {
      {"H takes hidden", letter_H, hidden, true},
      {"H leaves plain", letter_H, plain, false},
      {"IH takes plain", letter_I | letter_H, plain, true},
      {"IH leaves hidden", letter_I | letter_H, hidden, false},
      {"IH leaves compressed", letter_I | letter_H, compressed, false},
      {"D takes directory", letter_D | letter_N, directory, true},
      {"N takes plain", letter_D | letter_N, plain, true},
      {"default takes plain", default_select_mask, plain, true},
      {"T takes truncated", letter_T, truncated, true},
      {"T leaves hidden with data", letter_T, hidden, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attributes_selected(c.mask, attribute_word(&c.entry)), c.selected) << c.what;
  }
}

constexpr int64_t day = 86400;
// Midday of day 20000 after the epoch, so twelve hours either way reach exactly the borders of
// that day.
constexpr int64_t noon = 20000 * day + 12 * 3600;

TEST(DateTests, DayOldAndYounger) {
  // Zero means the entry passes. The day test gives -1 for an earlier day and -2 for a later one,
  // and its inverse gives -1 on the day itself. A failed younger test gives -3, a failed old test
  // -4, and a miss when both limits name the same second gives -6. Both limits include their own
  // second, and the inverse forms exclude it.
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t inverse;
    // Bits set here turn round the option of the same name in flags.
    int64_t old_time;
    int64_t day_time;
    int64_t younger_time;
    int64_t written;
    int result;
  } cases[] = {
      {"no date option", 0, 0, 0, 0, 0, noon, 0},
      {"same day", DAY, 0, 0, noon, 0, noon - 12 * 3600, 0},
      {"day before", DAY, 0, 0, noon, 0, noon - day, -1},
      {"day after", DAY, 0, 0, noon, 0, noon + 12 * 3600, -2},
      {"inverse day, same day", DAY, DAY, 0, noon, 0, noon + 3600, -1},
      {"inverse day, other day", DAY, DAY, 0, noon, 0, noon + day, 0},
      {"day numbers round toward zero", DAY, 0, 0, 0, 0, -day + 1, 0},
      {"younger, too old", YOUNGER, 0, 0, 0, noon, noon - 1, -3},
      {"younger, at the limit", YOUNGER, 0, 0, 0, noon, noon, 0},
      {"inverse younger, at the limit", YOUNGER, YOUNGER, 0, 0, noon, noon, -3},
      {"inverse younger, before", YOUNGER, YOUNGER, 0, 0, noon, noon - 1, 0},
      {"old, too young", OLD, 0, noon, 0, 0, noon + 1, -4},
      {"old, at the limit", OLD, 0, noon, 0, 0, noon, 0},
      {"inverse old, at the limit", OLD, OLD, noon, 0, 0, noon, -4},
      {"same second, exact", OLD | YOUNGER, 0, noon, 0, noon, noon, 0},
      {"same second, later", OLD | YOUNGER, 0, noon, 0, noon, noon + 1, -6},
      {"same second, earlier", OLD | YOUNGER, 0, noon, 0, noon, noon - 1, -6},
      {"old before younger passes all", OLD | YOUNGER, 0, noon - 10, 0, noon, noon + 99, 0},
      {"old before younger, inverse", OLD | YOUNGER, OLD | YOUNGER, noon - 10, 0, noon, noon,
       0},
      {"period, inside", OLD | YOUNGER, 0, noon + 10, 0, noon, noon + 5, 0},
      {"day decides first", DAY | OLD, 0, noon, noon, 0, noon + day, -2},
  };
  // If the old limit lies before the younger one, no time could satisfy both, and the tables
  // expect all entries to pass, inverse or not. With both DAY and OLD failing, the day's -2 is
  // returned and not -4. Day numbers come from division that rounds toward zero, so -86399 seconds
  // still counts as day 0.
  for (const Case& c : cases) {
    OptionSet options;
    options.flags = c.flags;
    options.inverse_bits = c.inverse;
    options.old_time = c.old_time;
    options.day_time = c.day_time;
    options.younger_time = c.younger_time;
    FileEntry entry;
    entry.write_time = c.written;
    EXPECT_EQ(date_tests(options, entry), c.result) << c.what;
  }
}

TEST(PairTests, ExistAgeAndTimeDiff) {
  constexpr int64_t ten = noon - 2 * 3600;
  // 1 is the result when no test applies, also for AGE without a second entry. 4 means the EXIST
  // test failed. With AGE, 2 stands for an older source, 3 for a later one and 0 for equal times;
  // the inverse gives 3 for equal times and 0 for a later source.
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t inverse;
    bool has_second;
    int64_t source_time;
    int64_t second_time;
    int result;
  } cases[] = {
      {"nothing on, no second", 0, 0, false, ten, 0, 1},
      {"exist, none there", EXIST, 0, false, ten, 0, 4},
      {"exist, there, age off", EXIST, 0, true, ten, ten, 1},
      {"inverse exist, none there", EXIST, EXIST, false, ten, 0, 1},
      {"inverse exist, there", EXIST, EXIST, true, ten, ten, 4},
      {"age without second", AGE, 0, false, ten, 0, 1},
      {"age, source older", AGE, 0, true, ten, ten + 1, 2},
      {"age, source later", AGE, 0, true, ten + 1, ten, 3},
      {"age, equal", AGE, 0, true, ten, ten, 0},
      {"inverse age, equal", AGE, AGE, true, ten, ten, 3},
      {"inverse age, source later", AGE, AGE, true, ten + 1, ten, 0},
      {"timediff shifts forward", AGE | TIMEDIFF, 0, true, ten, ten + 1800, 3},
      {"inverse timediff shifts back", AGE | TIMEDIFF, TIMEDIFF, true, ten, ten + 1800, 2},
      {"timediff alone", TIMEDIFF, 0, true, ten, ten + 1800, 1},
  };
  for (const Case& c : cases) {
    OptionSet options;
    options.flags = c.flags;
    options.inverse_bits = c.inverse;
    // One hour, against second times half an hour after the source. Shifted forward, the source
    // counts as 30 minutes later (3); shifted back, as 90 minutes older (2). Without AGE the shift
    // has no effect.
    options.time_diff = 3600;
    FileEntry source;
    source.write_time = c.source_time;
    FileEntry second;
    second.write_time = c.second_time;
    // A missing second entry is passed as a null pointer, not as an entry with time zero.
    EXPECT_EQ(pair_tests(options, source, c.has_second ? &second : nullptr), c.result)
        << c.what;
  }
}

}  // namespace
}  // namespace fcore
