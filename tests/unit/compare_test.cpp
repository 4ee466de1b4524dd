#include "core/fileops/compare.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fcore.h"
#include "tests/unit/fileops_fixture.h"

namespace fcore {
namespace {

using testing_files::ScratchTest;

TEST(BudgetGrantTest, GrantsARequestWithinTheBudgetWhole) {
  EXPECT_EQ(budget_grant(2), 2u);
  EXPECT_EQ(budget_grant(1000), 1000u);
  EXPECT_EQ(budget_grant(268435456), 268435456u);
}

TEST(BudgetGrantTest, FallsBackToTheFirstFractionWithinTheBudget) {
  // 2 GiB: n/2, ..., n/7 are too big; n/8 is the budget itself.
  EXPECT_EQ(budget_grant(2147483648u), 268435456u);
  // One byte past the budget: n/2 rounded.
  EXPECT_EQ(budget_grant(268435457), 134217728u);
  // 600 MiB: n/2 = 300 MiB is too big, n/3 = 200 MiB is not.
  EXPECT_EQ(budget_grant(629145600), 209715200u);
  // 1 TiB: n/4096 is the budget.
  EXPECT_EQ(budget_grant(uint64_t{1} << 40), 268435456u);
}

TEST(BudgetGrantTest, EndsForTheLargestRequests) {
  const uint64_t grant = budget_grant(~uint64_t{0});
  EXPECT_GT(grant, 0u);
  EXPECT_LE(grant, buffer_budget);
  EXPECT_EQ(grant % 1024, 0u);
}

TEST(CompareBlockSizeTest, FollowsTheBufferRule) {
  EXPECT_EQ(compare_block_size(1), 1u);
  EXPECT_EQ(compare_block_size(134217728), 134217728u);  // 128 MiB: one block
  EXPECT_EQ(compare_block_size(134217729), 67108864u);
  EXPECT_EQ(compare_block_size(uint64_t{1} << 30), 134217728u);  // 1 GiB
  EXPECT_EQ(compare_block_size(314572800), 104857600u);  // 300 MiB: thirds of 600 MiB
}

// A file made of a fixed byte, which can fall short or carry one other byte at given places.
class FakeReader : public PieceReader {
 public:
  explicit FakeReader(char fill) : fill_(fill) {}
  uint64_t short_at = ~uint64_t{0};  // the read that would cover this offset falls short
  uint64_t odd_at = ~uint64_t{0};    // the byte at this offset is changed
  int error = 0;                     // the system error of a short read (0: the file ended)
  uint64_t position = 0;
  std::vector<size_t> calls;

  bool read(std::byte* buffer, size_t length) override {
    calls.push_back(length);
    if (short_at >= position && short_at < position + length) {
      if (error != 0) {
        restore_last_error(LastError{error});
      } else {
        note_source_changed();
      }
      position += length;
      return false;
    }
    std::memset(buffer, fill_, length);
    if (odd_at >= position && odd_at < position + length) {
      buffer[odd_at - position] = std::byte{0x7f};
    }
    position += length;
    return true;
  }

 private:
  char fill_;
};

struct BlockRun {
  int result;
  uint64_t block_start;
};

BlockRun run_blocks(FakeReader& source, FakeReader& second, uint64_t length, uint64_t block,
                    size_t buffer_size) {
  std::vector<std::byte> buffer(buffer_size);
  BlockRun run{};
  clear_last_error();
  run.result = compare_blocks(source, second, length, block, buffer.data(), buffer.size(),
                              &run.block_start);
  return run;
}

TEST(CompareBlocksTest, EqualFilesAreReadWholeInPieces) {
  FakeReader source('a');
  FakeReader second('a');
  const BlockRun run = run_blocks(source, second, 25, 10, 8);
  EXPECT_EQ(run.result, 0);
  // Blocks of 10, 10 and 5 bytes in pieces of at most 4: no piece crosses a block's end.
  EXPECT_EQ(source.calls, (std::vector<size_t>{4, 4, 2, 4, 4, 2, 4, 1}));
  EXPECT_EQ(second.calls, source.calls);
}

TEST(CompareBlocksTest, ADifferenceGivesTheStartOfItsBlock) {
  for (uint64_t at : {0u, 9u, 10u, 17u, 24u}) {
    FakeReader source('a');
    FakeReader second('a');
    second.odd_at = at;
    const BlockRun run = run_blocks(source, second, 25, 10, 8);
    EXPECT_EQ(run.result, err_different_content) << at;
    EXPECT_EQ(run.block_start, at / 10 * 10) << at;
    EXPECT_EQ(last_error_kind(), ErrorKind::none);
    // The block that holds the difference is read to its end, and nothing after it.
    EXPECT_EQ(source.position, std::min<uint64_t>(25, at / 10 * 10 + 10)) << at;
  }
}

TEST(CompareBlocksTest, AShortSourceOutranksEverythingElseInItsBlock) {
  FakeReader source('a');
  FakeReader second('b');  // every byte differs
  second.short_at = 1;
  source.short_at = 17;
  const BlockRun run = run_blocks(source, second, 30, 20, 8);
  EXPECT_EQ(run.result, err_read_short);
  EXPECT_EQ(run.block_start, 0u);
  EXPECT_STREQ(last_error_text(), "File changed while it was read");
  EXPECT_EQ(source.position, 20u);  // stopped at the short piece
}

TEST(CompareBlocksTest, AShortSecondFileOutranksADifference) {
  FakeReader source('a');
  FakeReader second('a');
  second.odd_at = 2;
  second.short_at = 13;
  second.error = EIO;
  const BlockRun run = run_blocks(source, second, 30, 20, 8);
  EXPECT_EQ(run.result, err_write_short);
  EXPECT_EQ(last_error_kind(), ErrorKind::other);
  EXPECT_STREQ(last_error_text(), std::strerror(EIO));
  // The source's block is still read whole: it could have fallen short too.
  EXPECT_EQ(source.position, 20u);
  EXPECT_EQ(second.position, 16u);
}

TEST(CompareBlocksTest, FaultsOfALaterBlockDoNotCountForAnEarlierDifference) {
  FakeReader source('a');
  FakeReader second('a');
  second.odd_at = 5;
  source.short_at = 25;
  const BlockRun run = run_blocks(source, second, 30, 20, 8);
  EXPECT_EQ(run.result, err_different_content);
  EXPECT_EQ(run.block_start, 0u);
}

TEST(CompareBlocksTest, AShortReadInALaterBlockGivesItsCode) {
  FakeReader source('a');
  FakeReader second('a');
  second.short_at = 25;
  const BlockRun run = run_blocks(source, second, 30, 20, 8);
  EXPECT_EQ(run.result, err_write_short);
  EXPECT_EQ(run.block_start, 20u);
}

using CompareFilesTest = ScratchTest;

TEST_F(CompareFilesTest, EqualAndDifferentFiles) {
  const std::string content = pattern_content(300000);
  write_file("a", content);
  write_file("b", content);
  std::string changed = content;
  changed[299999] ^= 1;
  write_file("c", changed);
  write_file("short", content.substr(1));
  write_file("empty1", "");
  write_file("empty2", "");
  EXPECT_EQ(compare_files("a", "b"), 0);
  EXPECT_EQ(compare_files("empty1", "empty2"), 0);
  EXPECT_EQ(compare_files("a", "short"), err_different_length);
  // The offset goes to standard output: the whole file is one block.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(compare_files("a", "c"), err_different_content);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " + 0\n");
}

TEST_F(CompareFilesTest, OpenFailuresTellWhichFile) {
  write_file("a", "x");
  EXPECT_EQ(compare_files("missing", "a"), err_open_source);
  EXPECT_EQ(compare_files("a", "missing"), err_create_dest);
  EXPECT_EQ(last_error_kind(), ErrorKind::missing);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  // A FIFO is refused at once, never read or waited on.
  EXPECT_EQ(compare_files("fifo", "a"), err_open_source);
  EXPECT_EQ(compare_files("a", "fifo"), err_create_dest);
  EXPECT_EQ(compare_files("a", "."), err_create_dest);
  EXPECT_EQ(compare_files("/dev/null", "a"), err_open_source);
}

TEST_F(CompareFilesTest, LengthsAreComparedBeforeAnythingIsRead) {
  write_file("a", "12345");
  // /proc/self/mem opens as a regular file of length 0 whose first bytes cannot be read.
  FileHandle unreadable = open_source("/proc/self/mem");
  if (!unreadable) GTEST_SKIP() << "no /proc/self/mem";
  FileHandle a = open_source("a");
  EXPECT_EQ(compare_contents(a, unreadable), err_different_length);
  EXPECT_EQ(compare_contents(unreadable, a), err_different_length);
}

TEST_F(CompareFilesTest, AFileThatEndsEarlyIsAShortRead) {
  const std::string content = pattern_content(100000);
  write_file("a", content);
  write_file("b", content);
  // A file read from further on ends before its length, as one that shrank meanwhile.
  for (const bool source_ends_early : {false, true}) {
    FileHandle a = open_source("a");
    FileHandle b = open_source("b");
    ASSERT_EQ(lseek((source_ends_early ? a : b).native(), 10, SEEK_SET), 10);
    clear_last_error();
    EXPECT_EQ(compare_contents(a, b), source_ends_early ? err_read_short : err_write_short);
    EXPECT_STREQ(last_error_text(), "File changed while it was read");
  }
}

TEST_F(CompareFilesTest, AHandleThatIsNotOpenCountsAsTheSecondFile) {
  write_file("a", "x");
  FileHandle a = open_source("a");
  EXPECT_EQ(compare_contents(a, FileHandle()), err_create_dest);
  EXPECT_EQ(compare_contents(FileHandle(), a), err_create_dest);
}

}  // namespace
}  // namespace fcore
