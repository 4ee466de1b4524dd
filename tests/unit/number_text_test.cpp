/*
 * Pins the exact text of counts, grouped in threes by dots, with padding to a width and with an
 * explicit sign.
 */
#include "core/frame/number_text.h"

#include <gtest/gtest.h>

namespace fcore {
namespace {

TEST(FormatCount, Widths) {
  // A positive width counts one trailing blank, so 12345 in 8 is a blank, 12.345 and a blank; a
  // negative one drops the padding.
  struct Case {
    uint64_t value;
    int width;
    const char* text;
  } cases[] = {
      {0, 15, "             0 "},
      {4096, -15, "4.096"},
      {999, -15, "999"},
      {1000, -15, "1.000"},
      {4294967295u, 15, " 4.294.967.295 "},
      {4294967295u, -31, "4.294.967.295"},
      {12345, 8, " 12.345 "},
      {5000000000ull, -31, "5.000.000.000"},
      {7, 2, ""},
      {7, -2, ""},
      {7, 0, ""},
      {123456, 3, "123.456 "},  // a too narrow field is not cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_count(c.value, c.width), c.text) << c.value << " width " << c.width;
  }
}

TEST(FormatSignedCount, Signs) {
  EXPECT_EQ(format_signed_count(12345), "+12.345");
  EXPECT_EQ(format_signed_count(0), "+0");
  EXPECT_EQ(format_signed_count(-7), "-7");
  EXPECT_EQ(format_signed_count(-1234567), "-1.234.567");
  // Its magnitude is one above INT64_MAX, so negating it as int64_t would overflow.
  EXPECT_EQ(format_signed_count(INT64_MIN), "-9.223.372.036.854.775.808");
}

}  // namespace
}  // namespace fcore
