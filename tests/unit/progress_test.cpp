/*
 * Checks the percent and speed text, and when the progress line is drawn, redrawn and erased.
 * Times are passed in as milliseconds, so no test has to wait.
 */
#include "core/frame/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace fcore {
namespace {

// Speed is cut to tenths, not rounded: 123450000 bytes in a second give 123,4.
TEST(ProgressTextTest, PercentDoneAndSpeedInTheSuitesNumberForm) {
  struct Case {
    uint64_t done, total, elapsed_ms;
    const char* text;
  } cases[] = {
      {0, 1000, 1000, "    0% 0,0 MB/s"},
      {500000, 1000000, 1000, "   50% 0,5 MB/s"},
      {999, 1000, 1000, "   99% 0,0 MB/s"},  // whole percent, never rounded up to done
      {1000000, 1000000, 1000, "  100% 1,0 MB/s"},
      {2000000, 1000000, 1000, "  100% 1,0 MB/s"},  // a file that grew counts as done
      {5000000000, 10000000000, 2000, "   50% 2.500,0 MB/s"},
      {123450000, 4000000000, 1000, "    3% 123,4 MB/s"},
      {1000000, 1000000, 0, "  100% 1.000,0 MB/s"},  // no time passed counts as 1 ms
      {0, 0, 1000, "  100% 0,0 MB/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(progress_text(c.done, c.total, c.elapsed_ms), c.text)
        << c.done << "/" << c.total << " in " << c.elapsed_ms;
  }
}

class ProgressLineTest : public ::testing::Test {
 protected:
  std::string written;
  ProgressLine line{[this](std::string_view bytes) { written += bytes; }, 10000};

  // ESC 7 and ESC 8 save and restore the cursor, ?7l stops wrapping at the right edge, and K
  // clears what a longer text left behind.
  static std::string drawn(const std::string& text) {
    return "\0337\033[?7l" + text + "\033[K\033[?7h\0338";
  }
};

TEST_F(ProgressLineTest, NothingBeforeASecondThenRedrawnAFewTimesASecond) {
  line.advance(10999, 100, 1000);
  EXPECT_EQ(written, "");
  EXPECT_FALSE(line.shown());

  line.advance(11000, 100, 1000);
  EXPECT_EQ(written, drawn("   10% 0,0 MB/s"));
  EXPECT_TRUE(line.shown());

  written.clear();
  line.advance(11249, 200, 1000);  // too soon after the last drawing
  EXPECT_EQ(written, "");
  // 250 ms after the last drawing is just enough; 250 MB in the 1250 ms since the start make 200,0
  // MB/s.
  line.advance(11250, 250000000, 1000000000);
  EXPECT_EQ(written, drawn("   25% 200,0 MB/s"));
}

TEST_F(ProgressLineTest, FinishErasesOnlyWhatWasShown) {
  line.advance(10500, 10, 100);
  line.finish();
  EXPECT_EQ(written, "");

  line.advance(12000, 50, 100);
  written.clear();
  line.finish();
  // The cursor was restored after drawing, so clearing to the end of the line removes the text.
  EXPECT_EQ(written, "\033[K");
  EXPECT_FALSE(line.shown());
}

}  // namespace
}  // namespace fcore
