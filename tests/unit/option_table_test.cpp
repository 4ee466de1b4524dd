/*
 * Holds the option table and the lookup by letter to fixed values. One test lists the letters that
 * have an option, a second tries characters that have none, and a third walks the 26 rows for the
 * rules an edit of the table must keep. The last compares texts of chosen rows byte for byte, so
 * even a changed blank or tab fails.
 */
#include "core/options/option_table.h"

#include <gtest/gtest.h>

#include <string>

namespace fcore {
namespace {

TEST(OptionLookup, KindsAndBits) {
  struct Case {
    char letter;
    uint8_t kind;
    uint32_t bit;
  } cases[] = {
      {'A', kind_switch, 0x100},        {'B', kind_switch, 0x10000},
      {'C', kind_switch, 0x400},        {'D', kind_date, 0x2},
      {'E', kind_switch, 0x200},        {'H', kind_switch, 0x200000},
      {'I', kind_switch, 0x400000},     {'J', kind_switch, 0x40000},
      {'L', kind_level, 0x100000},      {'O', kind_date, 0x1},
      {'P', kind_switch, 0x20000},      {'R', kind_switch, 0x20},
      {'S', kind_attribute_set, 0x8},   {'T', kind_switch, 0x80000},
      {'U', kind_number, 0x40},         {'Y', kind_date, 0x4},
      {'Z', kind_date, 0x1000},
  };
  for (const Case& c : cases) {
    const OptionLookup found = option_lookup(c.letter);
    EXPECT_EQ(found.kind, c.kind) << c.letter;
    EXPECT_EQ(found.bit, c.bit) << c.letter;
  }
}

TEST(OptionLookup, NoOptionGivesKindZero) {
  // Besides the nine unused capitals this tries @ and [, the neighbours of A and Z in ASCII, where
  // a range check off by one would leave the rows. The NUL is built by count because a literal
  // would end at it.
  for (char letter : std::string("FGKMNQVWX") + "az@[~?0" + std::string(1, '\0')) {
    const OptionLookup found = option_lookup(letter);
    EXPECT_EQ(found.kind, kind_none) << static_cast<int>(letter);
    EXPECT_EQ(found.bit, 0u) << static_cast<int>(letter);
  }
  // An unused letter still has a row, and its texts are empty strings instead of null, so they can
  // be compared without a check.
  const OptionDef& k = option_table['K' - 'A'];
  EXPECT_STREQ(k.syntax, "");
  EXPECT_STREQ(k.long_name, "");
  EXPECT_STREQ(k.description, "");
  EXPECT_STREQ(k.long_help, "");
}

TEST(OptionTable, RowsAreIndexedByLetterAndBitsAreDistinct) {
  uint32_t seen = 0;
  for (int i = 0; i < 26; ++i) {
    const OptionDef& row = option_table[i];
    EXPECT_EQ(row.letter, 'A' + i);
    ASSERT_NE(row.syntax, nullptr);
    ASSERT_NE(row.long_name, nullptr);
    ASSERT_NE(row.description, nullptr);
    ASSERT_NE(row.long_help, nullptr);
    if (row.kind == kind_none) {
      EXPECT_EQ(row.bit, 0u) << row.letter;
      continue;
    }
    // Subtracting one flips the lowest set bit and those below it, so the AND is zero for 0x100
    // but 0x200 for 0x300.
    EXPECT_EQ(row.bit & (row.bit - 1), 0u) << row.letter << " has more than one bit";
    EXPECT_EQ(seen & row.bit, 0u) << row.letter << " shares its bit";
    seen |= row.bit;
  }
  // same_drive belongs to no letter, so it is checked separately against the bits collected from
  // the rows.
  EXPECT_EQ(seen & same_drive, 0u);
}

TEST(OptionTable, Texts) {
  const OptionDef& a = option_table['A' - 'A'];
  EXPECT_STREQ(a.long_name, "AGE");
  EXPECT_STREQ(a.description,
               "check, if destin/dependency younger than source/target. INVERSE: if not");
  EXPECT_STREQ(option_table['B' - 'A'].description, "break, if an error occures");
  EXPECT_STREQ(option_table['L' - 'A'].syntax, "<level>");
  EXPECT_STREQ(option_table['U' - 'A'].syntax, "[cluster_size]");
  EXPECT_STREQ(option_table['Z' - 'A'].description,
               "time to add to source time when comparing source and destination time: "
               "INVERSE: subtract time");

  const OptionDef& i = option_table['I' - 'A'];
  EXPECT_STREQ(i.long_name, "");
  EXPECT_STREQ(i.description, "");

  const char* date_help =
      "\tdd : day of month     (1..28,29,30,31)\n\tmm : month of year    (1..12)\n\tyy : year "
      "           (31..99)\n\t\b\byyyy : year          (1980..2037)\n\thh : hour of day      "
      "(0..23)\n\tmm : minute of hour   (0..59)\n\tss : second of minute (0..59)\n";
  // The four date options must keep one common syntax and one common help text.
  for (char letter : std::string("DOYZ")) {
    const OptionDef& row = option_table[letter - 'A'];
    EXPECT_STREQ(row.syntax, "[dd.mm.[[yy]yy][,hh:mm[:ss]]") << letter;
    EXPECT_STREQ(row.long_help, date_help) << letter;
  }

  const OptionDef& s = option_table['S' - 'A'];
  EXPECT_STREQ(s.syntax, "[A|D|H|M|N|R|T|V|W|Y]* -- special file attributes");
  EXPECT_STREQ(s.long_help,
               "\tA : DOS ACCESSED \t\tR :     READABLE    \n\tD : DOS DIRECTORY\t\tT :     "
               "TRUNCATED   \n\tH : DOS HIDDEN   \t\tV : DOS VOLUME LABEL\n\tM :     MARKED   "
               "\t\tW :     WRITABLE    \n\tN : DOS NORMAL   \t\tY : DOS SYSTEM FILE \n\tI :  "
               "   INVERSE : find files with attribute(s) not set.\n");
}

}  // namespace
}  // namespace fcore
