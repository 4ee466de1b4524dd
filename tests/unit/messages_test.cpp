/*
 * Compares the exact wording that result codes and code records produce. The helper lets a writer
 * fill a temporary stream and reads the text back, so each table row can check both the text and
 * the returned count. Codes and record indexes outside their tables must end in the "unknown
 * error" phrase instead of a bad read.
 */
#include "core/services/messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace fcore {
namespace {

// Runs `write` on a scratch stream and returns what it wrote; its result goes to *result.
template <typename Write>
std::string written(Write write, int* result) {
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and an empty text returned; *result then keeps the caller's value.
    ADD_FAILURE() << "no scratch stream";
    return {};
  }
  *result = write(stream);
  // A stream open for both needs a repositioning between writing and reading.
  std::rewind(stream);
  std::string text;
  // ch is an int so that a byte 0xFF is not taken for EOF.
  for (int ch; (ch = std::fgetc(stream)) != EOF;) text.push_back(static_cast<char>(ch));
  std::fclose(stream);
  return text;
}

TEST(ReportCode, PhraseOfEveryCode) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {-9, "moving from device failed\n"},
      {-8, "moving from source/target failed\n"},
      {-7, "moving to destin/depend failed\n"},
      {-6, "erasing source/target failed\n"},
      {-5, "erasing destin/depend failed\n"},
      {-4, "redirecting Ctrl-C failed\n"},
      {-3, "opening source/target failed\n"},
      {-2, "opening destin/depend failed\n"},
      {-1, "allocating buffer failed\n"},
      {0, "done\n"},
      {1, "writing destin/depend failed\n"},
      {2, "reading source/target failed\n"},
      {3, "finding different content\n"},
      {4, "finding different length\n"},
      {5, "missing delete mark\n"},
      {6, "setting delete mark failed\n"},
      {7, "finding text string failed\n"},
      {8, "executing process failed\n"},
      {9, "reporting unknown error\n"},
      {-10, "reporting unknown error\n"},
      {257, "reporting unknown error\n"},
      {INT_MAX, "reporting unknown error\n"},
      {INT_MIN, "reporting unknown error\n"},
  };
  for (const Case& c : cases) {
    int result = 0;
    const std::string text =
        written([&](std::FILE* stream) { return report_code(c.code, stream); }, &result);
    EXPECT_EQ(text, c.text) << "code " << c.code;
    // The count includes the newline: "done\n" must return 5.
    EXPECT_EQ(result, static_cast<int>(text.size())) << "code " << c.code;
  }
}

TEST(ComposeMessage, FormsThatShowTheCode) {
  struct Case {
    CodeRecord record;
    int code;
    const char* text;
  } cases[] = {
      {{4, 13, 0, 12}, -7, "renaming file failed, (error -7)\n"},
      {{5, 19, 6, 16}, 42, "scanning in map, (error 42)\n"},
      {{3, 9, 1, 17}, 0, "creating deleted image data failed\n"},
      // An index past its table cannot be read; the record reports an unknown error.
      {{6, 0, 0, 0}, 1, "reporting unknown error\n"},
      {{1, 22, 0, 0}, 1, "reporting unknown error\n"},
      {{1, 0, 7, 0}, 1, "reporting unknown error\n"},
      {{1, 0, 0, 25}, 1, "reporting unknown error\n"},
  };
  for (const Case& c : cases) {
    int result = 0;
    const std::string text = written(
        [&](std::FILE* stream) { return compose_message(c.record, c.code, stream); }, &result);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(result, static_cast<int>(text.size()));
  }
}

TEST(ReportCode, WithoutStreamWritesStandardError) {
  testing::internal::CaptureStderr();
  // Written first to show that a null stream means stderr itself, with the phrase following the
  // prefix in order.
  std::fputs("\nERROR: ", stderr);
  report_code(-6, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nERROR: erasing source/target failed\n");
}

// Only a difference found and a string not found are verdicts; every failure has a cause.
TEST(ReportCode, VerdictsAreTheDifferencesAndTheStringNotFound) {
  // The range runs past both ends of the known codes, -9 to 8, so unknown codes must not count as
  // verdicts either.
  for (int code = -12; code <= 12; ++code) {
    EXPECT_EQ(code_is_verdict(code), code == 3 || code == 4 || code == 7) << code;
  }
}

}  // namespace
}  // namespace fcore
