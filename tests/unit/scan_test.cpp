/*
 * Runs scan_file_words over small files and compares what it writes with expected_hits, a separate
 * reference for the same output. The scan helper gathers the written text, the order of the
 * reports and the outcome of each word into one ScanRun. Settings such as the block size and the
 * held text limit are varied while the expected output stays the same, because they may change how
 * the file is read but not what is found. Other tests cover the limit on kept text, files that
 * cannot be opened, and a file that shrinks during the scan.
 */
#include "core/fileops/scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/scan_reference.h"
#include "tests/unit/fileops_fixture.h"

namespace fcore {
namespace {

using ScanTest = testing_files::ScratchTest;

ScanWord word(const std::string& text) { return ScanWord{text, false}; }
// The flag, not the empty text, makes this a placeholder: a plain empty word is reported as
// scan_not_found, this one as scan_placeholder.
const ScanWord placeholder{"", true};

// What one scan wrote and reported.
struct ScanRun {
  std::string out;
  std::vector<size_t> order;  // the words in the order they were reported
  // Indexed by word, not by the time of the report; order keeps the sequence.
  std::vector<WordOutcome> outcomes;
};

// Scans into a temporary file and reads it back whole. The outcomes are sized before the scan
// because the callback stores each one under its word's index.
ScanRun scan(const std::string& path, const std::vector<ScanWord>& words,
             const ScanSettings& settings = {}) {
  ScanRun run;
  run.outcomes.resize(words.size());
  std::FILE* out = std::tmpfile();
  if (out == nullptr) {
    // ADD_FAILURE records the failure and goes on; a fatal ASSERT cannot be used in a function
    // that returns a value.
    ADD_FAILURE() << "no temporary file";
    return run;
  }
  scan_file_words(
      path, path, words, out,
      [&run](size_t index, const WordOutcome& outcome) {
        run.order.push_back(index);
        run.outcomes[index] = outcome;
      },
      settings);
  // C requires repositioning a stream between writing and reading it.
  std::rewind(out);
  char piece[4096];
  // Appends by count, so zero bytes in the output are kept.
  for (size_t got; (got = std::fread(piece, 1, sizeof piece, out)) > 0;) run.out.append(piece, got);
  std::fclose(out);
  return run;
}

std::vector<int> codes(const ScanRun& run) {
  std::vector<int> result;
  for (const WordOutcome& outcome : run.outcomes) result.push_back(outcome.code);
  return result;
}

using scan_reference::expected_hits;

// Builds 0, 1, ..., n-1, the sequence expected when each word is reported once and in the order
// given.
std::vector<size_t> all_in_order(size_t n) {
  std::vector<size_t> order;
  for (size_t i = 0; i < n; ++i) order.push_back(i);
  return order;
}

TEST_F(ScanTest, FindsWhatAWholeFileVisitFindsWhateverTheBlockSize) {
  std::string foo_file;
  for (int line = 1; line <= 20; ++line) {
    foo_file += (line == 3 || line == 17) ? "a foo here\n" : "nothing\n";
  }
  // The fixed seed gives the same file in each run, so a failure can be repeated.
  std::mt19937 random(3);
  std::string random_file(3000, ' ');
  // With only three characters, one of them the newline, hits are frequent, overlap, and run
  // across line ends.
  for (char& c : random_file) c = "ab\n"[random() % 3];
  const struct {
    std::string content;
    std::vector<ScanWord> words;
  } cases[] = {
      {foo_file, {word("foo"), word("bar")}},
      {"aaa\n", {word("aa")}},                                   // overlapping: the line twice
      {"one\ntwo\nthe end", {word("end"), word("d"), word("dx")}},  // at the very end
      {"xyz\r\nab", {word("b\n"), word("\r\n"), word("\na")}},   // CR is an ordinary byte
      {"\n\nx\n", {word("\nx"), word("\n")}},                    // newline at the hit's first byte
      {std::string("\0bin\0\xff\x01\nbin\0", 13), {word(std::string("bin\0", 4)), word("\xff")}},
      {random_file, {word("ab"), word("ba"), word("aab"), word("b\nb"), word("abababab")}},
  };
  // A block of 1 splits each word of two or more bytes across reads, while 262144 takes each of
  // these files in a single read. The sizes between move the block borders to different places
  // within the words.
  const size_t blocks[] = {1, 2, 3, 4, 7, 64, 262144};
  for (const auto& c : cases) {
    write_file("file", c.content);
    const std::string expected = expected_hits("file", c.content, c.words);
    for (size_t block : blocks) {
      ScanSettings settings;
      settings.block_size = block;
      const ScanRun run = scan("file", c.words, settings);
      EXPECT_EQ(run.out, expected) << "block " << block;
      EXPECT_EQ(run.order, all_in_order(c.words.size()));
      for (size_t i = 0; i < c.words.size(); ++i) {
        // A word without hits has no entry in the output, so the presence of "file(foo)" tells
        // which code "foo" must get.
        const bool found = expected.find("file(" + c.words[i].text + ")") != std::string::npos;
        EXPECT_EQ(run.outcomes[i].code, found ? scan_found : scan_not_found) << i;
      }
    }
  }
}

TEST_F(ScanTest, WordsThatOutgrowTheirHeldTextAreReadAgainInOrder) {
  std::string content;
  // Of the 400 lines, 58 are "xa yb" (every seventh, from the first) and 342 are "ya". So "ya"
  // hits 342 times, "yb" 58 times and "a" 400 times.
  for (int line = 0; line < 400; ++line) content += line % 7 == 0 ? "xa yb\n" : "ya\n";
  write_file("file", content);
  const std::vector<ScanWord> words = {word("ya"), placeholder,  word(""),
                                       word("yb"), word("nope"), word("a")};
  // From no held text at all, through a little, to more than the words need. Text and order must
  // be the same for each limit.
  for (size_t held : {size_t{0}, size_t{40}, size_t{1} << 20}) {
    ScanSettings settings;
    settings.block_size = 5;
    settings.held_text_max = held;
    const ScanRun run = scan("file", words, settings);
    EXPECT_EQ(run.out, expected_hits("file", content, words)) << held;
    EXPECT_EQ(run.order, all_in_order(words.size())) << held;
    EXPECT_EQ(codes(run), (std::vector<int>{scan_found, scan_placeholder, scan_not_found,
                                            scan_found, scan_not_found, scan_found}))
        << held;
  }
}

TEST_F(ScanTest, AScanKeepingItsLinesStopsAtTheirLimitAndKeepsAllBelowIt) {
  std::string content;
  for (int line = 0; line < 400; ++line) content += line % 7 == 0 ? "xa yb\n" : "ya\n";
  write_file("file", content);
  const struct {
    std::vector<ScanWord> words;
    size_t limit;
    bool over;
  } cases[] = {
      {{word("ya"), word("yb")}, size_t{1} << 20, false},
      {{word("ya"), word("yb")}, 100, true},
      // The frequent word is held behind the first, outgrows the limit there, and again in
      // the read of its own.
      {{word("yb"), word("ya")}, 1000, true},
      {{word("yb"), placeholder}, 1000, false},
  };
  for (const auto& c : cases) {
    for (size_t block : {size_t{5}, size_t{262144}}) {
      ScanSettings settings;
      settings.block_size = block;
      settings.kept_text_max = c.limit;
      // This call takes a string instead of a stream, and kept_text_max bounds how much of the
      // hits may gather in it.
      std::string hits;
      size_t reported = 0;
      const ScanOpen opening = scan_file_words(
          "file", "file", c.words, hits, [&reported](size_t, const WordOutcome&) { ++reported; },
          settings);
      // With the limit of 1000, the "yb" entry fits: "file(yb)", 58 line numbers and a newline
      // make 282 bytes. The "ya" entry needs 1628 and does not.
      EXPECT_EQ(opening.kept_over, c.over) << c.limit << " block " << block;
      if (c.over) {
        EXPECT_LE(hits.size(), c.limit) << block;
        // A scan that goes over its limit stops before it has reported each word, so a caller has
        // to look at kept_over before using the outcomes.
        EXPECT_LT(reported, c.words.size()) << block;
      } else {
        EXPECT_EQ(hits, expected_hits("file", content, c.words)) << block;
        EXPECT_EQ(reported, c.words.size()) << block;
      }
    }
  }
}

TEST_F(ScanTest, FilesThatCannotBeScannedGiveTheirCodesForEveryWord) {
  ASSERT_EQ(mkfifo("fifo", 0644), 0);  // no writer: a blocking open would hang
  ASSERT_EQ(mkdir("directory", 0755), 0);
  write_file("empty", "");
  const std::vector<ScanWord> words = {word("a"), placeholder, word("")};
  const struct {
    const char* path;
    std::vector<int> codes;
    // Whether the first word's outcome carries a cause text. An empty file is no failure and has
    // none.
    bool cause;
  } cases[] = {
      {"missing", {scan_open_failed, scan_open_failed, scan_open_failed}, true},
      {"fifo", {scan_open_failed, scan_open_failed, scan_open_failed}, true},
      {"directory", {scan_open_failed, scan_open_failed, scan_open_failed}, true},
      {"empty", {scan_not_found, scan_placeholder, scan_not_found}, false},
  };
  for (const auto& c : cases) {
    // A file that does not open gives scan_open_failed even for the placeholder and the empty
    // word; once it opens, those two get their own codes.
    const ScanRun run = scan(c.path, words);
    EXPECT_EQ(run.out, "") << c.path;
    EXPECT_EQ(codes(run), c.codes) << c.path;
    EXPECT_EQ(run.order, all_in_order(words.size())) << c.path;
    EXPECT_EQ(!run.outcomes[0].cause.empty(), c.cause) << c.path;
  }
}

TEST_F(ScanTest, AFileThatShrinksWhileReadGivesAShortReadAndNoHitPastItsEnd) {
  write_file("file", std::string(40, 'x') + "\nfoo\n" + std::string(40, 'x') + "\nfoo\n");
  ScanSettings settings;
  settings.block_size = 50;
  // After the first block the file loses its second half.
  settings.progress = [](uint64_t done) {
    // The callback gets the number of bytes read so far, so this holds once, after the first block
    // of 50.
    if (done == 50) {
      ASSERT_EQ(truncate("file", 60), 0);
    }
  };
  const ScanRun run = scan("file", {word("foo"), word("x"), placeholder}, settings);
  // The first block ends with five x of line 3.
  std::string x_entries;
  for (int i = 0; i < 40; ++i) x_entries += ", 1";
  // The x at bytes 50 to 59 outlive the cut to 60 bytes, yet no hits are expected from them: the
  // block they belong to came up short.
  for (int i = 0; i < 5; ++i) x_entries += ", 3";
  EXPECT_EQ(run.out, "file(foo), 2\nfile(x)" + x_entries + "\n");
  // Both words had hits in the first block and still get the short read code; the placeholder
  // keeps its own.
  EXPECT_EQ(codes(run), (std::vector<int>{scan_read_short, scan_read_short, scan_placeholder}));
  EXPECT_EQ(run.outcomes[0].cause, "File changed while it was read");
}

}  // namespace
}  // namespace fcore
